/*
 * Answers each question from one shared state, trying the sources in a fixed order: an answer
 * queued in advance, then the installed backend, then a default that needs no user. Whatever the
 * source, the question is added to the history together with its outcome.
 */
#include "MessageBox.h"

namespace {
struct SeamState {
    MessageBox::Backend* backend = nullptr;
    std::deque<MessageBox::Button> answers;
    std::deque<std::optional<QString>> inputs;
    std::vector<MessageBox::Asked> history;
};

// Built at the first call, so it exists even for a caller that runs during static initialisation.
// Nothing locks it, so callers must keep to one thread.
SeamState& State() {
    static SeamState state;
    return state;
}
} // namespace

// No is tested first, so Yes | No | Cancel gives No, and Ok | Cancel gives Cancel.
MessageBox::Button MessageBox::DefaultAnswer(unsigned buttons) {
    // The answer that changes least: No to a question, Cancel where offered, else OK.
    if (buttons & No) {
        return No;
    }
    if (buttons & Cancel) {
        return Cancel;
    }
    return Ok;
}

MessageBox::Button MessageBox::Show(const QString& text, const QString& title, unsigned buttons, Icon icon) {
    Asked box;
    box.kind = Kind::Box;
    box.text = text;
    box.title = title;
    box.buttons = buttons == NoButton ? static_cast<unsigned>(Ok) : buttons;
    box.icon = icon;
    SeamState& state = State();
    if (!state.answers.empty()) {
        box.answer = state.answers.front();
        state.answers.pop_front();
    } else if (state.backend != nullptr) {
        box.answer = state.backend->ShowBox(box);
    } else {
        box.answer = DefaultAnswer(box.buttons);
    }
    // Recorded after the answer is known, so a box shown while ShowBox is still running comes
    // earlier in the history than the outer one.
    state.history.push_back(box);
    return box.answer;
}

std::optional<QString> MessageBox::InputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText) {
    Asked box;
    box.kind = Kind::Input;
    box.text = prompt;
    box.title = title;
    box.buttons = Ok | Cancel;
    box.inputDefault = defaultText;
    SeamState& state = State();
    if (!state.inputs.empty()) {
        box.input = state.inputs.front();
        state.inputs.pop_front();
    } else if (state.backend != nullptr) {
        box.input = state.backend->ShowInput(box);
    }
    // Presence decides, not content: an empty text still counts as Ok, and with neither queue nor
    // backend the input stays unset and counts as Cancel.
    box.answer = box.input ? Ok : Cancel;
    state.history.push_back(box);
    return box.input;
}

// Takes from the same queue as Show, so answers must be queued in the order the questions come.
// When it returns false, the entry is recorded with NoButton.
bool MessageBox::AnsweredWithoutWaiting(int textId, const QString& text) {
    Asked box;
    box.kind = Kind::MessageDialog;
    box.text = text;
    box.textId = textId;
    SeamState& state = State();
    bool answered = false;
    if (!state.answers.empty()) {
        box.answer = state.answers.front();
        state.answers.pop_front();
        answered = true;
    } else if (state.backend == nullptr) {
        box.answer = Ok;
        answered = true;
    }
    state.history.push_back(box);
    return answered;
}

// The pointer is not owned: the backend must outlive its use here, and nullptr brings the default
// answers back.
void MessageBox::SetBackend(Backend* backend) {
    State().backend = backend;
}

bool MessageBox::IsInteractive() {
    return State().backend != nullptr;
}

void MessageBox::setNextAnswer(Button answer) {
    State().answers.push_back(answer);
}

void MessageBox::setNextInput(std::optional<QString> input) {
    State().inputs.push_back(std::move(input));
}

const std::vector<MessageBox::Asked>& MessageBox::History() {
    return State().history;
}

// The backend stays installed; just the queues and the history are emptied.
void MessageBox::ResetForTesting() {
    SeamState& state = State();
    state.answers.clear();
    state.inputs.clear();
    state.history.clear();
}

/*
 * Settles each question from one state shared by the whole process, in a fixed order: a queued
 * answer first, then the installed handler, then the safe default. The question is then added to
 * the history with its answer. EndQuestions cuts in on this: later questions skip the handler, and
 * one that was waiting has its answer replaced by the default. The modal message dialog differs,
 * since it waits in its own code: here it is only recorded and told whether to wait.
 */
#include "UserPrompt.h"

#include "StandardError.h"

#include <deque>

namespace UserPrompt {

namespace {
struct State {
    Handler handler;
    InputHandler inputHandler;
    FileHandler fileHandler;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> inputs;
    std::deque<std::optional<QString>> fileNames;
    std::vector<Asked> history;
    std::function<void()> openQuestionsCloser;
    bool interactive = false;
    bool ended = false;
    bool unseen = false;
};

State& Current() {
    // Made on first use, so a handler may be installed even while other static objects are still
    // being built.
    static State state;
    return state;
}

// Called just before a question waits for someone.
void Opens(Kind kind, const Request& request) {
    if (Current().unseen) {
        StandardError::Write(WaitingLine(kind, request));
    }
}

} // namespace

Answer CancelAnswer(Buttons buttons) {
    switch (buttons) {
    case Buttons::YesNo:
        return Answer::No;
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
    case Buttons::RetryCancel:
        return Answer::Cancel;
    case Buttons::Ok:
        break;
    }
    return Answer::Ok;
}

Answer EnterAnswer(Buttons buttons) {
    switch (buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return Answer::Yes;
    case Buttons::RetryCancel:
        return Answer::Retry;
    case Buttons::Ok:
    case Buttons::OkCancel:
        break;
    }
    return Answer::Ok;
}

Answer Show(const QString& text, const QString& title, Buttons buttons, Icon icon, const QString& helpTag,
            const QString& command) {
    State& state = Current();
    Asked asked;
    asked.request = Request{text, title, buttons, icon, helpTag, command};
    // A queued answer is taken as it is, even one the buttons do not offer: a queued Yes comes
    // back from an OK box. After EndQuestions it is still used up, but the check below overrides
    // it.
    if (!state.answers.empty()) {
        asked.answer = state.answers.front();
        state.answers.pop_front();
    } else if (state.handler && !state.ended) {
        Opens(Kind::Box, asked.request);
        // EndQuestions may be called while the handler waits; state is a reference, so the check
        // below sees the flag as it is then.
        asked.answer = state.handler(asked.request);
    } else {
        asked.answer = CancelAnswer(buttons);
    }
    // A box closed because the program is ending was answered by nobody.
    if (state.ended) {
        asked.answer = CancelAnswer(buttons);
    }
    // Added only once answered, so a question asked from inside the handler stands before this
    // one.
    state.history.push_back(asked);
    return asked.answer;
}

std::optional<QString> InputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    State& state = Current();
    Asked asked;
    asked.kind = Kind::Input;
    asked.request = Request{prompt, title, Buttons::OkCancel, Icon::None, QString(), QString()};
    asked.inputDefault = defaultText;
    if (!state.inputs.empty()) {
        asked.input = state.inputs.front();
        state.inputs.pop_front();
    } else if (state.inputHandler && !state.ended) {
        Opens(Kind::Input, asked.request);
        asked.input = state.inputHandler(asked.request, defaultText);
    }
    if (state.ended) {
        asked.input.reset();
    }
    // Only nullopt counts as a cancel: an empty text that was entered is still Ok.
    asked.answer = asked.input ? Answer::Ok : Answer::Cancel;
    state.history.push_back(asked);
    return asked.input;
}

std::optional<QString> OpenFileName(const FileRequest& request) {
    State& state = Current();
    Asked asked;
    asked.kind = Kind::OpenFile;
    asked.request =
        Request{request.filter, request.title, Buttons::OkCancel, Icon::None, QString(), QString()};
    asked.inputDefault = request.startFolder;
    if (!state.fileNames.empty()) {
        asked.input = state.fileNames.front();
        state.fileNames.pop_front();
    } else if (state.fileHandler && !state.ended) {
        Opens(Kind::OpenFile, asked.request);
        asked.input = state.fileHandler(request);
    }
    if (state.ended) {
        asked.input.reset();
    }
    asked.answer = asked.input ? Answer::Ok : Answer::Cancel;
    state.history.push_back(asked);
    return asked.input;
}

bool AnsweredWithoutWaiting(int textId, const QString& text, const QString& title) {
    State& state = Current();
    Asked asked;
    asked.kind = Kind::MessageDialog;
    asked.request = Request{text, title, Buttons::Ok, Icon::None, QString(), QString()};
    asked.textId = textId;
    bool answered = true;
    // Takes from the same queue as Show: with Yes and No queued, a box and then a message dialog
    // get Yes and No in that order.
    if (!state.answers.empty()) {
        asked.answer = state.answers.front();
        state.answers.pop_front();
    } else if (state.interactive && !state.ended) {
        Opens(Kind::MessageDialog, asked.request);
        // The caller now waits, and the entry added below keeps Answer::Ok, since the user's reply
        // is not known yet.
        answered = false;
    }
    state.history.push_back(asked);
    return answered;
}

void SetUnseen(bool unseen) {
    Current().unseen = unseen;
}

QString WaitingLine(Kind kind, const Request& request) {
    if (kind == Kind::OpenFile) {
        // A file choice's request holds its filter where a box holds its text.
        return QStringLiteral("waiting for a file to open - \"%1\" (%2)").arg(request.title, request.text);
    }
    return QStringLiteral("waiting for an answer - \"%1\": %2").arg(request.title, request.text);
}

bool IsInteractive() {
    return Current().interactive;
}

void SetInteractive(bool interactive) {
    Current().interactive = interactive;
}

void EndQuestions() {
    State& state = Current();
    // Set before the closer runs, so that the handlers it releases return to a raised flag and a
    // question asked meanwhile does not wait.
    state.ended = true;
    if (state.openQuestionsCloser) {
        state.openQuestionsCloser();
    }
}

bool QuestionsEnded() {
    return Current().ended;
}

void SetOpenQuestionsCloser(std::function<void()> closer) {
    Current().openQuestionsCloser = std::move(closer);
}

Handler SetHandler(Handler handler) {
    Handler previous = std::move(Current().handler);
    Current().handler = std::move(handler);
    return previous;
}

InputHandler SetInputHandler(InputHandler handler) {
    InputHandler previous = std::move(Current().inputHandler);
    Current().inputHandler = std::move(handler);
    return previous;
}

FileHandler SetFileHandler(FileHandler handler) {
    FileHandler previous = std::move(Current().fileHandler);
    Current().fileHandler = std::move(handler);
    return previous;
}

void SetNextAnswer(Answer answer) {
    Current().answers.push_back(answer);
}

void SetNextInput(std::optional<QString> input) {
    Current().inputs.push_back(std::move(input));
}

void SetNextFileName(std::optional<QString> fileName) {
    Current().fileNames.push_back(std::move(fileName));
}

const std::vector<Asked>& History() {
    // This is the live list: a later question may move its entries, so references to single ones
    // must not be kept.
    return Current().history;
}

void ResetForTesting() {
    // The handlers, the closer and the interactive flag stay; a test that changed them has to put
    // them back itself.
    State& state = Current();
    state.answers.clear();
    state.inputs.clear();
    state.fileNames.clear();
    state.history.clear();
    state.ended = false;
    state.unseen = false;
}

} // namespace UserPrompt

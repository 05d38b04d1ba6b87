#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The one way the program asks the user anything: message boxes, input boxes and the modal
// message dialog. The widget layer installs real boxes (SetHandler / SetInputHandler); a test
// answers in advance (SetNextAnswer / SetNextInput, KeePassXC style) and reads what was asked from
// History(). Without a handler and without a queued answer nothing is shown and every question
// gets its safe default at once: OK, No for Yes/No, Cancel for OK/Cancel, Yes/No/Cancel, Retry/Cancel, input
// boxes and file choices; so no test can block on a window that nobody will close.
namespace UserPrompt {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Icon { None, Critical, Exclamation, Information, Question };
enum class Answer { Ok, Cancel, Yes, No, Retry };
enum class Kind { Box, Input, MessageDialog, OpenFile };

struct Request {
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    // A help page id: the box then has a Help button that shows that page and keeps the box open.
    QString helpTag;
    // A command the user is told to run: shown below the text as one line to select and copy.
    QString command;
};

// One question as it was asked, and how it was answered.
struct Asked {
    Kind kind = Kind::Box;
    Request request;
    QString inputDefault; // input boxes
    int textId = 0;       // the message dialog
    Answer answer = Answer::Ok;
    std::optional<QString> input; // input boxes and file choices: nullopt when cancelled
};

// A file-open dialog: its title, its filter (Qt's "Text (*.ext)" form) and the folder it starts in.
struct FileRequest {
    QString title;
    QString filter;
    QString startFolder;
};

using Handler = std::function<Answer(const Request&)>;
// Input box: the request's text is the prompt; nullopt when cancelled.
using InputHandler = std::function<std::optional<QString>(const Request&, const QString& defaultText)>;
// File-open dialog: the chosen file's path; nullopt when cancelled.
using FileHandler = std::function<std::optional<QString>(const FileRequest&)>;

Answer Show(const QString& text, const QString& title, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
            const QString& helpTag = QString(), const QString& command = QString());
// The answer of a box's Esc key and close button: OK, No for Yes/No, Cancel where there is one.
Answer CancelAnswer(Buttons buttons);
// The answer of a box's default button (Enter): its first button.
Answer EnterAnswer(Buttons buttons);
std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                const QString& defaultText = QString());
// Asks for one existing file to open; nullopt when the user cancelled (or nothing can ask).
std::optional<QString> OpenFileName(const FileRequest& request);
// Called by the modal message dialog before it waits for the user: true when it must not wait (a
// test answered it in advance, or no interactive handler is installed).
bool AnsweredWithoutWaiting(int textId, const QString& text, const QString& title = QString());
// True when real windows answer: the widget layer says so when it installs its handlers. A
// test's recording handler leaves it false, so modal windows still return at once.
bool IsInteractive();
void SetInteractive(bool interactive);

// Without a display no one sees a box, and a script's log would not show what the run waits for
// when its `timeout` ends it: while unseen, every box, input box, file choice and modal message
// that waits for someone also writes, as it opens, its title and text on standard error as one line.
void SetUnseen(bool unseen);
// That line, without the program's prefix.
QString WaitingLine(Kind kind, const Request& request);

// The program is ending: from now on every question gets its safe default at once (Cancel, No, no
// input, no file) without waiting for anyone, and the questions open right now are closed and get
// the same answer. Ends nothing else; ResetForTesting lifts it.
void EndQuestions();
bool QuestionsEnded();
// Installed by the widget layer: closes the boxes and dialogs that are waiting for an answer.
void SetOpenQuestionsCloser(std::function<void()> closer);

// Installs a handler (an empty one restores the silent default) and returns the previous one.
Handler SetHandler(Handler handler);
InputHandler SetInputHandler(InputHandler handler);
FileHandler SetFileHandler(FileHandler handler);

// Test hooks: answers used in order by the next boxes / message dialogs and input boxes.
void SetNextAnswer(Answer answer);
void SetNextInput(std::optional<QString> input);
void SetNextFileName(std::optional<QString> fileName);
const std::vector<Asked>& History();
void ResetForTesting();

} // namespace UserPrompt

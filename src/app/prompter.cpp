/*
 * Implements Prompter with Qt dialogs and adds ask_in_turn, which chains yes/no questions. Each
 * box and file dialog gets the stored parent window, is deleted on close and is opened with
 * open(). Answers therefore arrive through connections to finished, fileSelected or rejected
 * rather than as return values.
 */
#include "app/prompter.h"

#include <utility>

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QWidget>

namespace deckhort::app {

namespace {

class QtPrompter final : public Prompter {
 public:
  // parent_ is a QPointer, so a destroyed window becomes a null parent instead of a dangling one.
  void set_parent_window(QWidget* window) override { parent_ = window; }

  void show_error(const QString& title, const QString& text) override { open_box(QMessageBox::Critical, title, text); }

  void show_info(const QString& title, const QString& text, std::function<void()> closed) override {
    QMessageBox* box = open_box(QMessageBox::Information, title, text);
    // The box is the connection's context, so the callback goes away with the box. Without a
    // closed callback, the box just closes.
    if (closed) QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) { closed(); });
  }

  void ask_yes_no(const QString& title, const QString& text, std::function<void(bool)> answered) override {
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A slip of the Enter key must not start an overwrite.
    box->setDefaultButton(QMessageBox::No);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, answered = std::move(answered)](int) {
                       // Any way of closing other than the Yes button, including Escape, answers
                       // false.
                       answered(box->clickedButton() == box->button(QMessageBox::Yes));
                     });
    box->open();
  }

  void choose_folder(const QString& title, const QString& start,
                     std::function<void(std::optional<QString>)> chosen) override {
    auto* dialog = new QFileDialog(parent_, title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The callback is shared by both connections and taken out with std::exchange before it runs.
    // It is therefore called at most once, even if both signals fire.
    auto shared = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(chosen));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [shared](const QString& folder) {
      if (*shared) std::exchange(*shared, nullptr)(folder);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [shared] {
      if (*shared) std::exchange(*shared, nullptr)(std::nullopt);
    });
    dialog->open();
  }

  void set_clipboard(const QString& text) override { QGuiApplication::clipboard()->setText(text); }

  std::optional<QString> open_in_file_manager(const QString& folder) override {
    QProcess process;
#ifdef _WIN32
    process.setProgram(QStringLiteral("explorer"));
#else
    process.setProgram(QStringLiteral("xdg-open"));
#endif
    process.setArguments({QDir::toNativeSeparators(folder)});
    // startDetached does not wait for the file manager. A reason is returned only when the process
    // could not start, with a fallback text when Qt gives none.
    if (process.startDetached()) return std::nullopt;
    QString reason = process.errorString();
    if (reason.isEmpty()) reason = process.program() + QStringLiteral(" konnte nicht gestartet werden.");
    return reason;
  }

 private:
  QMessageBox* open_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
  }

  QPointer<QWidget> parent_;
};

}  // namespace

std::shared_ptr<Prompter> make_qt_prompter() { return std::make_shared<QtPrompter>(); }

// Asks the first question and, on yes, recurses with the rest. For example, three questions
// answered yes, then no, stop after the second and never call go. An empty list calls go at once.
// prompter is held by reference in the callback, so it must outlive the whole chain.
void ask_in_turn(Prompter& prompter, std::vector<Question> questions, std::function<void()> go) {
  if (questions.empty()) {
    go();
    return;
  }
  const Question first = questions.front();
  questions.erase(questions.begin());
  prompter.ask_yes_no(first.title, first.text,
                      [&prompter, questions = std::move(questions), go = std::move(go)](bool yes) mutable {
                        if (yes) ask_in_turn(prompter, std::move(questions), std::move(go));
                      });
}

// A static QMessageBox::critical call with no parent, which blocks until the box is dismissed.
void show_startup_error(const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Fehler"), text); }

}  // namespace deckhort::app

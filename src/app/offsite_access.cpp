#include "app/offsite_access.h"

#include <optional>
#include <string>

#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/secret_store.h"
#include "app/window_context.h"

namespace deckhort::app {

namespace {

void show_error(WindowContext& context, const QString& message) {
  context.prompter().show_error(QStringLiteral("Fehler"), message);
}

}  // namespace

QString repository_secret_key(const std::string& location) { return qt_text("restic:" + location); }

void with_offsite_repository(WindowContext& context, const QString& typed_password,
                             std::function<void(offsite::Repository)> go) {
  offsite::Repository repository;
  repository.location = context.settings.offsite_repository;
  if (repository.location.empty()) {
    show_error(context, QStringLiteral("Bitte zuerst das Repository angeben (Vollsicherung, „Auslagern“)."));
    return;
  }
  // What is kept in data/ is readable by anyone with the folder: an address that holds a
  // password belongs in the credential store, not there.
  if (offsite::shown_location(repository.location) != repository.location) {
    show_error(context, QStringLiteral("Die Adresse enthält ein Passwort. Bitte das Passwort nicht in die Adresse "
                                       "schreiben, sondern in das Feld „Passwort“."));
    return;
  }
  const QString key = repository_secret_key(repository.location);
  if (!typed_password.isEmpty()) {
    repository.password = utf8(typed_password);
    context.secrets->write(key, typed_password, [&context](const QString& error) {
      if (!error.isEmpty()) show_error(context, QStringLiteral("Passwort konnte nicht gespeichert werden: ") + error);
    });
    go(std::move(repository));
    return;
  }
  context.secrets->read(
      key, [&context, repository, go = std::move(go)](std::optional<QString> secret, const QString& error) mutable {
        if (!secret) {
          show_error(context, error.isEmpty() ? QStringLiteral("Bitte das Passwort des Repositorys eingeben.")
                                              : QStringLiteral("Passwort konnte nicht gelesen werden: ") + error);
          return;
        }
        repository.password = utf8(*secret);
        go(std::move(repository));
      });
}

}  // namespace deckhort::app

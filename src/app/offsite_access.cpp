/*
 * Gathers the restic repository's secrets one at a time, then hands a filled offsite::Repository
 * to the caller. with_offsite_repository checks the address and lists the wanted secrets in a
 * fixed order: the password, then for "s3:" the key id and the secret. collect works through that
 * list recursively. A typed value is written to the store and used at once; an empty one is read
 * from the store asynchronously. Values keep list order, so index 0 is always the password and
 * indices 1 and 2 are the S3 pair.
 */
#include "app/offsite_access.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/secret_store.h"
#include "app/window_context.h"

namespace deckhort::app {

namespace {

void show_error(WindowContext& context, const QString& message) {
  context.prompter().show_error(QStringLiteral("Fehler"), message);
}

struct Wanted {
  QString key;
  QString typed;
  bool required = false;
};

using Values = std::vector<QString>;

// Takes each secret in turn, typed (and kept) or from the store; `done` gets them in order.
void collect(WindowContext& context, std::shared_ptr<std::vector<Wanted>> wanted, std::shared_ptr<Values> values,
             std::function<void(const Values&)> done) {
  // The recursion ends once every wanted secret has a value. If all of them were typed, the whole
  // chain runs synchronously inside the first call.
  if (values->size() == wanted->size()) {
    done(*values);
    return;
  }
  const Wanted& next = (*wanted)[values->size()];
  if (!next.typed.isEmpty()) {
    // A failed write only raises an error box; the typed value is still used for this action.
    context.secrets->write(next.key, next.typed, [&context](const QString& error) {
      if (!error.isEmpty())
        show_error(context, QStringLiteral("Zugangsdaten konnten nicht gespeichert werden: ") + error);
    });
    values->push_back(next.typed);
    collect(context, wanted, values, std::move(done));
    return;
  }
  // The callback owns the shared lists and done, keeping them alive until the store answers. It
  // copies required out of next because next points into wanted.
  context.secrets->read(next.key, [&context, wanted, values, done = std::move(done), required = next.required](
                                      std::optional<QString> secret, const QString& error) mutable {
    // A missing secret stops the chain only if it is required or the read reported an error, and
    // done is then never called. Example: an s3: address with only the password kept gives the
    // values password, empty, empty.
    if (!secret && (required || !error.isEmpty())) {
      show_error(context, error.isEmpty() ? QStringLiteral("Bitte das Passwort des Repositorys eingeben.")
                                          : QStringLiteral("Zugangsdaten konnten nicht gelesen werden: ") + error);
      return;
    }
    values->push_back(secret.value_or(QString()));
    collect(context, wanted, values, std::move(done));
  });
}

}  // namespace

// The prefixes keep the three secrets of one address under separate keys.
QString repository_secret_key(const std::string& location) { return qt_text("restic:" + location); }
QString s3_key_id_secret_key(const std::string& location) { return qt_text("restic-s3-key-id:" + location); }
QString s3_secret_secret_key(const std::string& location) { return qt_text("restic-s3-secret:" + location); }

void with_offsite_repository(WindowContext& context, const TypedSecrets& typed,
                             std::function<void(offsite::Repository)> go) {
  const std::string location = context.window_settings().offsite_repository;
  if (location.empty()) {
    show_error(context, QStringLiteral("Bitte zuerst das Repository angeben (Vollsicherung, „Auslagern“)."));
    return;
  }
  // What is kept in data/ is readable by anyone with the folder: an address that holds a
  // password belongs in the credential store, not there.
  if (offsite::shown_location(location) != location) {
    show_error(context, QStringLiteral("Die Adresse enthält ein Passwort. Bitte das Passwort nicht in die Adresse "
                                       "schreiben, sondern in das Feld „Passwort“."));
    return;
  }
  auto wanted = std::make_shared<std::vector<Wanted>>();
  wanted->push_back({repository_secret_key(location), typed.password, true});
  const bool s3 = location.starts_with("s3:");
  if (s3) {
    wanted->push_back({s3_key_id_secret_key(location), typed.s3_key_id, false});
    wanted->push_back({s3_secret_secret_key(location), typed.s3_secret, false});
  }
  // location and s3 are copied in because the callback may run after this function has returned.
  collect(context, wanted, std::make_shared<Values>(), [location, s3, go = std::move(go)](const Values& values) {
    offsite::Repository repository;
    repository.location = location;
    repository.password = utf8(values[0]);
    // Both S3 values must be non-empty. A key id without a secret leaves credentials unset.
    if (s3 && !values[1].isEmpty() && !values[2].isEmpty()) {
      repository.credentials = {{"AWS_ACCESS_KEY_ID", utf8(values[1])}, {"AWS_SECRET_ACCESS_KEY", utf8(values[2])}};
    }
    go(std::move(repository));
  });
}

}  // namespace deckhort::app

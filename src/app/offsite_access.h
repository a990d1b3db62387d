#pragma once

// The window's restic repository as every off-site action uses it: the address from the
// window's settings, and its secrets (the password; for an "s3:" address the key pair) typed
// now (then kept in the credential store) or read from the store.

#include <functional>
#include <string>

#include <QString>

#include "deckhort/offsite/restic_runner.h"

namespace deckhort::app {

class WindowContext;

// What the user typed into the "Auslagern" group; empty fields are read from the store.
struct TypedSecrets {
  QString password;
  QString s3_key_id;
  QString s3_secret;
};

// Runs `go` on the UI thread with the repository, at once or once the store has answered. An
// error box and nothing else when there is no address, the address holds a password, or no
// password is typed or kept. A key pair that is neither leaves restic to the environment's.
void with_offsite_repository(WindowContext& context, const TypedSecrets& typed,
                             std::function<void(offsite::Repository)> go);

// The keys the repository's secrets are kept under in the credential store.
QString repository_secret_key(const std::string& location);
QString s3_key_id_secret_key(const std::string& location);
QString s3_secret_secret_key(const std::string& location);

}  // namespace deckhort::app

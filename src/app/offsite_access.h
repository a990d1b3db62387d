#pragma once

// The window's restic repository as every off-site action uses it: the address from the
// window's settings and the password typed now (then kept in the credential store) or read
// from the store.

#include <functional>

#include <QString>

#include "deckhort/offsite/restic_runner.h"

namespace deckhort::app {

class WindowContext;

// Runs `go` on the UI thread with the repository, at once or once the store has answered. An
// error box and nothing else when there is no address, the address holds a password, or no
// password is typed or kept.
void with_offsite_repository(WindowContext& context, const QString& typed_password,
                             std::function<void(offsite::Repository)> go);

// The key the repository's password is kept under in the credential store.
QString repository_secret_key(const std::string& location);

}  // namespace deckhort::app

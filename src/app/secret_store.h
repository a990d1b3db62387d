#pragma once

// Where the window keeps secrets (the repository's password): the system's credential store
// through Qt Keychain (Windows Credential Manager, macOS Keychain, Secret Service), never a
// file under data/. Asynchronous, so the window never waits for it; tests put a store of their
// own in its place.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>

namespace deckhort::app {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // `done` runs on the UI thread with the secret (none when none is kept under the key), or an
  // empty value and the reason it could not be read.
  virtual void read(const QString& key, std::function<void(std::optional<QString> secret, QString error)> done) = 0;
  // `done` runs on the UI thread with the reason it could not be kept, empty when it was.
  virtual void write(const QString& key, const QString& secret, std::function<void(QString error)> done) = 0;
};

// The system's store; where the build has no Qt Keychain, secrets are kept for the session only.
std::shared_ptr<SecretStore> make_system_secret_store();

// Keeps secrets in memory (for the session; for tests).
class MemorySecretStore : public SecretStore {
 public:
  void read(const QString& key, std::function<void(std::optional<QString>, QString)> done) override;
  void write(const QString& key, const QString& secret, std::function<void(QString)> done) override;

 private:
  std::map<QString, QString> secrets_;
};

}  // namespace deckhort::app

/*
 * Keeps secrets for SecretStore in one of two ways: a map held in memory that answers at once, or,
 * when the build has Qt Keychain, one keychain job per read or write under one service name, whose
 * outcome reaches the callback when the job finishes. make_system_secret_store picks the keychain
 * store when it is built in, else the memory store.
 */
#include "app/secret_store.h"

#include <QObject>

#ifdef DECKHORT_HAVE_QTKEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace deckhort::app {

void MemorySecretStore::read(const QString& key, std::function<void(std::optional<QString>, QString)> done) {
  const auto found = secrets_.find(key);
  // Answers before read returns; a key never written gives no secret and an empty error.
  done(found == secrets_.end() ? std::nullopt : std::optional<QString>(found->second), {});
}

void MemorySecretStore::write(const QString& key, const QString& secret, std::function<void(QString)> done) {
  secrets_[key] = secret;
  done({});
}

#ifdef DECKHORT_HAVE_QTKEYCHAIN

namespace {

const QString SERVICE = QStringLiteral("Deckhort");

class KeychainStore : public SecretStore {
 public:
  void read(const QString& key, std::function<void(std::optional<QString>, QString)> done) override {
    auto* job = new QKeychain::ReadPasswordJob(SERVICE, &owner_);
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, &owner_, [job, done = std::move(done)](QKeychain::Job*) {
      if (job->error() == QKeychain::NoError) {
        done(job->textData(), {});
      } else if (job->error() == QKeychain::EntryNotFound) {
        done(std::nullopt, {});
      } else {
        done(std::nullopt, job->errorString());
      }
    });
    job->start();
  }

  void write(const QString& key, const QString& secret, std::function<void(QString)> done) override {
    auto* job = new QKeychain::WritePasswordJob(SERVICE, &owner_);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished, &owner_, [job, done = std::move(done)](QKeychain::Job*) {
      // An empty QString means the secret was kept; any other outcome passes the job's error text
      // on.
      done(job->error() == QKeychain::NoError ? QString() : job->errorString());
    });
    job->start();
  }

 private:
  // Parent of the running jobs and context of their answers: none arrives after the store.
  QObject owner_;
};

}  // namespace

std::shared_ptr<SecretStore> make_system_secret_store() { return std::make_shared<KeychainStore>(); }

#else

std::shared_ptr<SecretStore> make_system_secret_store() { return std::make_shared<MemorySecretStore>(); }

#endif

}  // namespace deckhort::app

#pragma once

// A real HTTP (or HTTPS) server on 127.0.0.1 for the download tests, with a few routes that
// behave like the failures met in the wild, and a record of the requests it received.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace deckhort::test {

// A page with one h2 section and `count` bold options opt100, opt101, ...
inline std::string options_page(int count, const std::string& extra_description = "") {
  std::string html = "<html><body><h1>List of Options</h1><h2>Browser</h2>\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(100 + i);
    html += "<p><strong>opt" + n + "</strong> described " + n + extra_description + "</p>\n";
  }
  return html + "</body></html>";
}

class LoopbackServer {
 public:
  // Plain HTTP without arguments; HTTPS with a certificate and key file.
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  LoopbackServer(const std::string& cert_file, const std::string& key_file)
      : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), https_(true) {
    start();
  }
#endif
  ~LoopbackServer() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    release_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Serves `body` at `path` (bytes as they are, no charset named).
  void serve(const std::string& path, std::string body) {
    server_->Get(path, [this, body](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.set_content(body, "text/html");
    });
  }

  void redirect(const std::string& path, const std::string& target) {
    server_->Get(path, [this, target](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.set_redirect(target);
    });
  }

  void status(const std::string& path, int code) {
    server_->Get(path, [this, code](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.status = code;
      response.set_content("not here", "text/plain");
    });
  }

  // Accepts the request and then sends nothing until the server shuts down.
  void stall(const std::string& path) {
    server_->Get(path, [this](const httplib::Request& request, httplib::Response&) {
      record(request);
      std::unique_lock lock(mutex_);
      release_.wait(lock, [this] { return released_; });
    });
  }

  // Sends `body` one byte at a time, one byte every `interval`, as a chunked response.
  void trickle(const std::string& path, std::string body, std::chrono::milliseconds interval) {
    server_->Get(path, [this, body, interval](const httplib::Request& request, httplib::Response& response) {
      record(request);
      response.set_chunked_content_provider("text/html", [this, body, interval](size_t offset, httplib::DataSink& sink) {
        std::unique_lock lock(mutex_);
        if (release_.wait_for(lock, interval, [this] { return released_; })) return false;
        lock.unlock();
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, 1);
      });
    });
  }

  int hits() const { return hits_.load(); }
  std::string last_header(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    const auto it = last_headers_.find(name);
    return it == last_headers_.end() ? std::string("<absent>") : it->second;
  }

 private:
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void record(const httplib::Request& request) {
    const std::lock_guard lock(mutex_);
    ++hits_;
    last_headers_.clear();
    for (const auto& [name, value] : request.headers) last_headers_[name] = value;
  }

  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> hits_{0};
  mutable std::mutex mutex_;
  std::condition_variable release_;
  bool released_ = false;
  std::map<std::string, std::string> last_headers_;
};

}  // namespace deckhort::test

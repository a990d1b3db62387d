/*
 * Maps English error causes to German. german_cause walks a fixed table in order and stops at the
 * first entry whose English start appears anywhere in the message, ignoring case. It keeps the
 * text before that point and replaces the rest with the German text.
 */
#include "app/german_causes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace deckhort::app {

namespace {

struct Cause {
  std::string_view english;  // how the cause begins, compared without case
  std::string_view german;
};

// Table order decides: when a message contains several known causes, the earliest entry here wins.
constexpr std::array<Cause, 9> CAUSES{{
    {"Could not resolve host", "Server nicht gefunden (keine Internetverbindung?)"},
    {"Could not resolve proxy", "Proxy-Server nicht gefunden (keine Internetverbindung?)"},
    {"Failed to connect", "Server nicht erreichbar (keine Internetverbindung oder eine Firewall?)"},
    {"Couldn't connect to server", "Server nicht erreichbar (keine Internetverbindung oder eine Firewall?)"},
    {"Connection timed out", "Zeitüberschreitung: der Server antwortet nicht"},
    {"Operation timed out", "Zeitüberschreitung: der Server antwortet nicht"},
    {"SSL certificate problem", "Das Zertifikat des Servers ist nicht gültig: die Verbindung wurde abgelehnt"},
    {"Catalog parse looks wrong", "Die Seite sieht nicht wie die Optionsliste aus: sie nennt zu wenige Optionen"},
    {"execv", "Kein Dateimanager gefunden"},
}};

std::size_t find_without_case(std::string_view text, std::string_view part) {
  const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    // Going through unsigned char keeps tolower defined for bytes above 127, such as those of
    // UTF-8 text.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

}  // namespace

std::string german_cause(const std::string& message) {
  for (const Cause& cause : CAUSES) {
    const std::size_t at = find_without_case(message, cause.english);
    // The prefix stays as written and everything from the cause on is replaced. "download: Could
    // not resolve host: x" becomes "download: Server nicht gefunden (keine Internetverbindung?)",
    // and the host is dropped.
    if (at != std::string_view::npos) return message.substr(0, at) + std::string(cause.german);
  }
  return message;
}

}  // namespace deckhort::app

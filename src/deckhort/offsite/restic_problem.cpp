#include "deckhort/offsite/restic_problem.h"

#include <array>
#include <vector>

#include "deckhort/base/text.h"

namespace deckhort::offsite {

namespace {

// Exit statuses restic gives from 0.17 on; older versions say the same in their messages.
constexpr int EXIT_PARTIAL_BACKUP = 3;
constexpr int EXIT_NO_REPOSITORY = 10;
constexpr int EXIT_LOCKED = 11;
constexpr int EXIT_WRONG_PASSWORD = 12;
constexpr int EXIT_INTERRUPTED = 130;

bool says_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (const std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

// restic's lines worth showing: the "Fatal:" ones without that word, else the last three.
std::string restic_lines(std::string_view error_output) {
  std::vector<std::string> lines;
  std::vector<std::string> fatal;
  for (std::string& line : split_lines(error_output)) {
    line = trim(line);
    if (line.empty()) continue;
    if (line.starts_with("Fatal: ")) fatal.push_back(line.substr(7));
    lines.push_back(std::move(line));
  }
  const std::vector<std::string>& chosen = fatal.empty() ? lines : fatal;
  std::string text;
  for (std::size_t i = chosen.size() > 3 ? chosen.size() - 3 : 0; i < chosen.size(); ++i) {
    if (!text.empty()) text += '\n';
    text += displayable(chosen[i]);
  }
  return text;
}

std::string with_details(std::string text, std::string_view error_output) {
  const std::string details = restic_lines(error_output);
  if (!details.empty()) text += "\nrestic: " + details;
  return text;
}

}  // namespace

ResticProblem classify_restic_failure(int exit_code, bool interrupted, std::string_view error) {
  if (exit_code == 0) return ResticProblem::none;
  if (interrupted || exit_code == EXIT_INTERRUPTED) return ResticProblem::stopped;
  if (exit_code == EXIT_WRONG_PASSWORD || says_any(error, {"wrong password or no key found"})) {
    return ResticProblem::wrong_password;
  }
  if (says_any(error, {"empty password is not", "Please specify repository password", "reading repository password",
                       "password command", "resolving password failed"})) {
    return ResticProblem::no_password;
  }
  if (says_any(error, {"no space left on device", "disk quota exceeded", "Insufficient Storage"})) {
    return ResticProblem::disk_full;
  }
  if (exit_code == EXIT_LOCKED || says_any(error, {"repository is already locked", "unable to create lock"})) {
    return ResticProblem::locked;
  }
  if (says_any(error, {"repository contains errors", "check failed"})) return ResticProblem::damaged;
  if (says_any(error, {"config file already exists", "already initialized"})) return ResticProblem::repository_exists;
  if (says_any(error, {"connection refused", "no such host", "i/o timeout", "network is unreachable",
                       "connection reset", "dial tcp", "handshake", "ssh:", "unable to start the sftp session",
                       "Client.Timeout", "no route to host"})) {
    return ResticProblem::unreachable;
  }
  if (exit_code == EXIT_NO_REPOSITORY || says_any(error, {"Is there a repository at the following location?",
                                                          "does not exist", "repository does not exist"})) {
    return ResticProblem::repository_missing;
  }
  if (exit_code == EXIT_PARTIAL_BACKUP) return ResticProblem::incomplete;
  return ResticProblem::other;
}

std::string restic_problem_text(ResticProblem problem, const std::string& location, int exit_code,
                                std::string_view error_output) {
  const std::string where = displayable(location);
  switch (problem) {
    case ResticProblem::none:
      return {};
    case ResticProblem::restic_missing:
      return with_details(
          "restic wurde nicht gefunden oder startet nicht: Deckhort braucht das Programm restic "
          "(neben Deckhort oder im Suchpfad PATH).",
          error_output);
    case ResticProblem::no_password:
      return "Kein Passwort für das Repository " + where +
             " (im Terminal RESTIC_PASSWORD_FILE oder RESTIC_PASSWORD_COMMAND setzen).";
    case ResticProblem::wrong_password:
      return "Falsches Passwort für das Repository: " + where;
    case ResticProblem::repository_missing:
      return with_details(
          "Kein restic-Repository unter " + where +
              ": Adresse prüfen oder das Repository zuerst anlegen („Repository anlegen“, offsite init).",
          error_output);
    case ResticProblem::repository_exists:
      return "Unter " + where + " liegt schon ein restic-Repository: es wird mit seinem Passwort weiter benutzt.";
    case ResticProblem::unreachable:
      return with_details("Repository nicht erreichbar: " + where, error_output);
    case ResticProblem::locked:
      return "Repository gesperrt: " + where +
             " wird gerade von einem anderen restic-Lauf benutzt. Später erneut versuchen; bleibt die Sperre, gibt "
             "„restic unlock“ sie frei.";
    case ResticProblem::disk_full:
      return "Kein Platz mehr unter dem Repository: " + where +
             ". Auf diesem Rechner ist nichts verloren; unvollständig hochgeladene Daten entfernt „restic prune“.";
    case ResticProblem::damaged:
      return with_details("Das Repository ist beschädigt: " + where, error_output);
    case ResticProblem::incomplete:
      return with_details("restic konnte nicht alle Dateien lesen: " + where, error_output);
    case ResticProblem::stopped:
      return "Abgebrochen: restic wurde angehalten; das Repository bleibt in sich stimmig.";
    case ResticProblem::other:
      break;
  }
  return with_details("restic ist mit Status " + std::to_string(exit_code) + " beendet: " + where, error_output);
}

}  // namespace deckhort::offsite

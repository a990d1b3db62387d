#pragma once

#include <stdexcept>
#include <string>

namespace deckhort {

// Base of the library's own failures; what() is the text the user sees.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace deckhort

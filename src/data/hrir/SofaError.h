#pragma once

#include <stdexcept>
#include <string>

namespace velto::data::hrir {

// A SOFA set that cannot serve as an HRIR table. what() names the set (its
// file) and the fault: "<name>: <fault>".
class SofaError : public std::runtime_error {
 public:
  SofaError(const std::string& name, const std::string& fault) : std::runtime_error(name + ": " + fault) {}
};

}  // namespace velto::data::hrir

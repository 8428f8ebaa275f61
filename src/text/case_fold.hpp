#pragma once
// Letter case as a file system that ignores it sees a name: every character upper-cased, UTF-8 through the
// system's UTF-8 locale and any other byte as ASCII folds it.
#include <locale.h>

#include <string>
#include <string_view>

namespace text {

// Holds the locale for as long as one check of names needs it; where the system has no UTF-8 locale, only
// ASCII letters are folded.
class CaseFolder {
 public:
  CaseFolder();
  ~CaseFolder();
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  std::string Folded(std::string_view name) const;

 private:
  locale_t locale_;
};

}  // namespace text

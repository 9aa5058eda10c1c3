#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace velmar::test {

// Sets the locale number the language files are named after for one scope and puts the
// previous value back at its end.
class LocaleGuard {
  public:
    explicit LocaleGuard(const char* number = "1045") : saved_(qgetenv("VELMAR_LOCALE_NUMBER")) {
        qputenv("VELMAR_LOCALE_NUMBER", number);
    }
    ~LocaleGuard() { qputenv("VELMAR_LOCALE_NUMBER", saved_); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

  private:
    QByteArray saved_;
};

}  // namespace velmar::test

// Qt's own Simplified Chinese texts (file dialogs, standard buttons, the
// questions Qt asks) for a program whose every text is Chinese, loaded whatever
// the user's locale, with the Chinese way of writing the sizes and dates that
// the file dialogs show. The translations come from Qt's translations folder;
// where they are missing, Qt's English texts stay and nothing else changes.
#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QTranslator;

namespace devicesieve {

enum class QtTranslationsOutcome { kInstalled, kMissing };

// Installs qtbase_zh_CN.qm from the folder, and makes Simplified Chinese the
// default locale, for as long as it lives; needs a Q(Core)Application. A folder
// without a readable, valid file installs nothing and leaves the locale.
class QtChineseTranslations {
 public:
  explicit QtChineseTranslations(const QString& folder);
  ~QtChineseTranslations();
  QtChineseTranslations(const QtChineseTranslations&) = delete;
  QtChineseTranslations& operator=(const QtChineseTranslations&) = delete;

  QtTranslationsOutcome Outcome() const { return outcome_; }

 private:
  std::unique_ptr<QTranslator> translator_;
  QtTranslationsOutcome outcome_ = QtTranslationsOutcome::kMissing;
  QLocale previousLocale_;
};

// Where this Qt keeps its translations.
QString QtTranslationsFolder();

}  // namespace devicesieve

/*
 * Loads Qt's Chinese catalogue and changes the default locale only once the translator is
 * installed, so the destructor undoes both or neither.
 */
#include "ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace devicesieve {

QtChineseTranslations::QtChineseTranslations(const QString& folder)
    : translator_(std::make_unique<QTranslator>()) {
  if (!translator_->load(QStringLiteral("qtbase_zh_CN"), folder))
    return;
  if (!QCoreApplication::installTranslator(translator_.get()))
    return;
  outcome_ = QtTranslationsOutcome::kInstalled;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

QtChineseTranslations::~QtChineseTranslations() {
  if (outcome_ != QtTranslationsOutcome::kInstalled)
    return;
  // previousLocale_ was default-constructed before the constructor's body ran, so it holds the
  // default locale from before the change.
  QLocale::setDefault(previousLocale_);
  QCoreApplication::removeTranslator(translator_.get());
}

QString QtTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

}  // namespace devicesieve

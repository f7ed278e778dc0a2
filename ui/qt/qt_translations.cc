#include "ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace devicesieve {

QtChineseTranslations::QtChineseTranslations(const QString& folder)
    : translator_(std::make_unique<QTranslator>()) {
  if (!translator_->load(QStringLiteral("qtbase_zh_CN"), folder))
    return;
  if (QCoreApplication::installTranslator(translator_.get()))
    outcome_ = QtTranslationsOutcome::kInstalled;
}

QtChineseTranslations::~QtChineseTranslations() {
  if (outcome_ == QtTranslationsOutcome::kInstalled)
    QCoreApplication::removeTranslator(translator_.get());
}

QString QtTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

}  // namespace devicesieve

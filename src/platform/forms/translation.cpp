/*
 * Loads Qt's Chinese catalogue on construction and, once the application accepts it, keeps it
 * until the destructor takes it out again.
 */
#include "translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace forms {

ChineseQtTexts::ChineseQtTexts(const QString &directory)
{
    auto translator = std::make_unique<QTranslator>();
    // Ownership moves only if both steps succeed; otherwise the translator is destroyed here and
    // installed() stays false.
    if (translator->load(QStringLiteral("qtbase_zh_CN"), directory)
        && QCoreApplication::installTranslator(translator.get()))
        m_translator = std::move(translator);
}

ChineseQtTexts::~ChineseQtTexts()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

QString ChineseQtTexts::qtTranslationsDirectory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

} // namespace forms

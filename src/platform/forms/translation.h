#pragma once

#include <QString>
#include <memory>

class QTranslator;

namespace forms {

// Qt's own texts (the standard context menus of text boxes and scroll bars,
// standard buttons) in Simplified Chinese while this object lives. The host's
// translators stay installed, and Qt's texts are as before once it is gone.
// Without the translation file the texts stay in English.
class ChineseQtTexts {
public:
    // `directory` holds qtbase_zh_CN.qm; by default Qt's own translations folder.
    explicit ChineseQtTexts(const QString &directory = qtTranslationsDirectory());
    ~ChineseQtTexts();
    ChineseQtTexts(const ChineseQtTexts &) = delete;
    ChineseQtTexts &operator=(const ChineseQtTexts &) = delete;

    bool installed() const { return m_translator != nullptr; }

    static QString qtTranslationsDirectory();

private:
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace forms

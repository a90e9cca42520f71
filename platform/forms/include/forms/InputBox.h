#pragma once

#include <QString>

namespace forms {

// The input box: a prompt, a title and a proposed text. Returns the text
// entered, or "" when cancelled; *cancelled tells the two apart.
QString InputBox(const QString& prompt, const QString& title = {}, const QString& defaultText = {},
                 bool* cancelled = nullptr);

}  // namespace forms

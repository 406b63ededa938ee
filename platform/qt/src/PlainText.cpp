#include "platform/PlainText.h"

#include <QLabel>

namespace platform {

void ShowPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

} // namespace platform

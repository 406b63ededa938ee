#include "memories/Controls.h"

#include <QCheckBox>
#include <QLineEdit>

namespace memories {

void ActiveMapping::track()
{
    const std::shared_ptr<bool> holds = holds_;
    auto mark = [holds] { *holds = true; };
    for (QLineEdit *box : texts()) {
        if (box)
            QObject::connect(box, &QLineEdit::textChanged, box, mark);
    }
    for (QCheckBox *box : flags()) {
        if (box)
            QObject::connect(box, &QCheckBox::stateChanged, box, mark);
    }
}

} // namespace memories

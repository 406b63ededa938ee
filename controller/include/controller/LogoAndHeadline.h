#pragma once

class QLabel;
class QWidget;

namespace controller {

// The logo, "Technology by Norvex" below it and the product line beside it,
// as the start-up window and the About window both show them.
struct LogoAndHeadline {
    QLabel *picIcon = nullptr;
    QLabel *lblHotKeyController = nullptr;
    QLabel *lblByNorvexCorporation = nullptr;
};

// Builds the block on parent with the logo's top at logoTopTw twips; the line
// under the logo and the product line keep their places relative to it.
LogoAndHeadline MakeLogoAndHeadline(QWidget *parent, double logoTopTw);

} // namespace controller

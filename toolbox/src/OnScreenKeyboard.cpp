/*
 * Builds the on-screen keyboard inside frameKeyStrokes and turns each key press into a token
 * appended to the sequence box of the chosen pedal event. makeButton creates and styles every
 * button. addSingle wires a key to one fixed token. addDual records a Dual whose caption and token
 * follow the host's AlternateCharacters flag, which cmdCharacterToggle_Click flips and
 * showCaptions mirrors on screen. Every press ends in AppendKeyStroke, which finds the box through
 * the pedal-event selection by the code in txtOptSelected and then moves the focus to txtFocus.
 * EnableAllKeys and DisableAllKeys act only on the keys build lists in switched_.
 */
#include "toolbox/OnScreenKeyboard.h"

#include "ui/Look.h"
#include "toolbox/PedalEventSelection.h"
#include "ui/Twips.h"
#include "toolbox/frmConfiguration.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

using namespace ui;

namespace {

const QString kFace; // empty: the system's button face

// Key geometry in the units PlaceTw takes: every key is 255 high and a standard key 375 wide, and
// kPitch is the step from one key's left edge to the next, 375 plus a gap of 105.
constexpr double kKeyHeight = 255;
constexpr double kKeyWidth = 375;
constexpr double kPitch = 480;
// Caption point sizes: kLarge for Tab, Caps, the modifier keys and the bottom row, kSmall for the
// rest.
constexpr double kSmall = 6.75;
constexpr double kLarge = 8.25;

// A button caption takes "&" as an access-key mark; "&&" shows one "&".
QString shown(const QString &caption)
{
    // Only what is shown is escaped, never the token: the alternate caption of cmd7, "&", becomes
    // "&&" and shows as one ampersand instead of being taken as an access-key mark.
    QString s = caption;
    s.replace(u'&', QStringLiteral("&&"));
    return s;
}

} // namespace

// Parented to the Toolbox window, so Qt deletes it with that window; build parents every button to
// t_.frameKeyStrokes, so that frame has to exist before this constructor runs.
OnScreenKeyboard::OnScreenKeyboard(frmConfiguration &toolbox) : QObject(&toolbox), t_(toolbox) { build(); }

QPushButton *OnScreenKeyboard::makeButton(const QString &name, const QString &caption, double left, double top,
                                          double width, const QString &colour, double points)
{
    auto *b = new QPushButton(shown(caption), t_.frameKeyStrokes);
    b->setObjectName(name);
    PlaceTw(b, left, top, width, kKeyHeight);
    b->setFont(Tahoma(points));
    b->setStyleSheet(FlatButtonStyle(colour));
    // A key must not take the focus: the token goes to the box the code names,
    // and the focus then moves to txtFocus.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    return b;
}

void OnScreenKeyboard::addSingle(const QString &name, const QString &caption, const QString &token, double left,
                                 double top, double width, const QString &colour, double points)
{
    QPushButton *b = makeButton(name, caption, left, top, width, colour, points);
    // keys_ is keyed by object name, so a repeated name would replace the earlier entry while both
    // buttons stay on screen; the lambda holds its own copy of the token.
    keys_[name] = b;
    connect(b, &QPushButton::clicked, this, [this, token] { AppendKeyStroke(token); });
}

void OnScreenKeyboard::addDual(const QString &name, const QString &normalCaption, const QString &normalToken,
                               const QString &alternateCaption, const QString &alternateToken, double left,
                               double top, const QString &colour)
{
    QPushButton *b = makeButton(name, normalCaption, left, top, kKeyWidth, colour, kSmall);
    keys_[name] = b;
    // An empty token is the caption itself.
    duals_.push_back({b, normalCaption, normalToken.isEmpty() ? normalCaption : normalToken, alternateCaption,
                      alternateToken.isEmpty() ? alternateCaption : alternateToken});
    // The lambda keeps the Dual's index, not a reference: duals_ grows with every addDual, and a
    // reallocation would leave references to earlier elements dangling.
    const std::size_t index = duals_.size() - 1;
    connect(b, &QPushButton::clicked, this, [this, index] { pressDual(duals_[index]); });
}

void OnScreenKeyboard::build()
{
    // The empty token, which addDual turns into the caption itself.
    const QString none;

    // Row 1: Esc, F1 to F16, Print Screen.
    addSingle(QStringLiteral("cmdEsc"), QStringLiteral("Esc"), QStringLiteral("{ESC}"), 120, 240, kKeyWidth,
              kYellow, kSmall);
    // Example: F1 sits at 600 and F16 at 600 + 480 × 15 = 7800, and Print Screen follows one pitch
    // later at 8280.
    for (int n = 1; n <= 16; ++n)
        addSingle(QStringLiteral("cmdF%1").arg(n), QStringLiteral("F%1").arg(n), QStringLiteral("{F%1}").arg(n),
                  600 + kPitch * (n - 1), 240, kKeyWidth, kGreen, kSmall);
    addSingle(QStringLiteral("cmdPrintScreen"), QStringLiteral("Print Screen"), QStringLiteral("{PRTSC}"), 8280,
              240, 975, kGreen, kSmall);

    // Row 2: the digit row.
    addDual(QStringLiteral("cmdAccent"), QStringLiteral("`"), none, QStringLiteral("~"), QStringLiteral("{~}"), 120,
            600, kYellow);
    // Rows of dual keys as C strings. A braced alternate such as "{%}" is appended as written
    // instead of the bare character; an empty token again means the caption.
    struct DualDef {
        const char *name, *normalCaption, *normalToken, *alternateCaption, *alternateToken;
    };
    const DualDef digits[] = {
        {"cmd1", "1", "", "!", ""},    {"cmd2", "2", "", "@", ""},     {"cmd3", "3", "", "#", ""},
        {"cmd4", "4", "", "$", ""},    {"cmd5", "5", "", "%", "{%}"},  {"cmd6", "6", "", "^", "{^}"},
        {"cmd7", "7", "", "&", ""},    {"cmd8", "8", "", "*", ""},     {"cmd9", "9", "", "(", "{(}"},
        {"cmd0", "0", "", ")", "{)}"}, {"cmdMinus", "-", "", "_", ""}, {"cmdEqual", "=", "", "+", "{+}"},
    };
    // Lays out consecutive dual keys one pitch apart from firstLeft. Example: the twelve digit
    // keys start at 600, so cmdEqual (i = 11) lands at 600 + 5280 = 5880, and Backspace one pitch
    // later at 6360.
    auto addRun = [this](const DualDef *defs, std::size_t count, double firstLeft, double top, const QString &colour) {
        for (std::size_t i = 0; i < count; ++i) {
            const DualDef &d = defs[i];
            addDual(QString::fromLatin1(d.name), QString::fromLatin1(d.normalCaption),
                    QString::fromLatin1(d.normalToken), QString::fromLatin1(d.alternateCaption),
                    QString::fromLatin1(d.alternateToken), firstLeft + kPitch * double(i), top, colour);
        }
    };
    addRun(digits, std::size(digits), 600, 600, kYellow);
    addSingle(QStringLiteral("cmdBackspace"), QStringLiteral("Backspace"), QStringLiteral("{BKSP}"), 6360, 600, 975,
              kGreen, kSmall);
    addSingle(QStringLiteral("cmdNumLock"), QStringLiteral("Num Lock"), QStringLiteral("{NUMLOCK}"), 7440, 600, 855,
              kGreen, kSmall);
    addSingle(QStringLiteral("cmdScrollLock"), QStringLiteral("Scroll Lock"), QStringLiteral("{SCROLLLOCK}"), 8400,
              600, 855, kGreen, kSmall);


    // Row 3: Tab, Q to P, the brackets and the backslash, Break, Insert, Home.
    // A letter key shows its capital, in the alternate state its small letter.
    addSingle(QStringLiteral("cmdTab"), QStringLiteral("Tab"), QStringLiteral("{TAB}"), 120, 960, 615, kYellow,
              kLarge);
    // left carries on past the loop: after Q to P it is 840 + 10 × 480 = 5640, where the brackets
    // start.
    double left = 840;
    for (QChar c : QStringLiteral("QWERTYUIOP")) {
        // No tokens are passed, so a letter appends exactly the case its caption shows.
        addDual(QStringLiteral("cmd") + c, QString(c), none, QString(c.toLower()), none, left, 960, kFace);
        left += kPitch;
    }
    const DualDef brackets[] = {
        {"cmdLeftBrace", "[", "{[}", "{", "{{}"},
        {"cmdRightBrace", "]", "{]}", "}", "{}}"},
        {"cmdBackSlash", "\\", "", "|", ""},
    };
    addRun(brackets, std::size(brackets), left, 960, kFace);
    addSingle(QStringLiteral("cmdBreak"), QStringLiteral("Break"), QStringLiteral("{BREAK}"), 7200, 960, 615, kGreen,
              kSmall);
    addSingle(QStringLiteral("cmdInsert"), QStringLiteral("Insert"), QStringLiteral("{INS}"), 7920, 960, 615, kGreen,
              kSmall);
    addSingle(QStringLiteral("cmdHome"), QStringLiteral("Home"), QStringLiteral("{HOME}"), 8640, 960, 615, kGreen,
              kSmall);

    // Row 4: Caps, A to L, the semicolon, the apostrophe, Enter, Help, Delete, End.
    addSingle(QStringLiteral("cmdCapsLock"), QStringLiteral("Caps"), QStringLiteral("{CAPSLOCK}"), 120, 1320, 735,
              kYellow, kLarge);
    // After A to L, left is 960 + 9 × 480 = 5280 for the semicolon; the apostrophe, a single key
    // with one token in both states, follows at 5760.
    left = 960;
    for (QChar c : QStringLiteral("ASDFGHJKL")) {
        addDual(QStringLiteral("cmd") + c, QString(c), none, QString(c.toLower()), none, left, 1320, kFace);
        left += kPitch;
    }
    const DualDef semicolon[] = {{"cmdSemicolon", ";", "", ":", ""}};
    addRun(semicolon, std::size(semicolon), left, 1320, kFace);
    addSingle(QStringLiteral("cmdApostrophe"), QStringLiteral("'"), QStringLiteral("'"), 5760, 1320, kKeyWidth, kFace,
              kSmall);
    addSingle(QStringLiteral("cmdEnter"), QStringLiteral("Enter"), QStringLiteral("{ENTER}"), 6240, 1320, 495, kYellow,
              kSmall);
    addSingle(QStringLiteral("cmdHelp"), QStringLiteral("Help"), QStringLiteral("{HELP}"), 7200, 1320, 615, kGreen,
              kSmall);
    addSingle(QStringLiteral("cmdDelete"), QStringLiteral("Delete"), QStringLiteral("{DEL}"), 7920, 1320, 615, kGreen,
              kSmall);
    addSingle(QStringLiteral("cmdEnd"), QStringLiteral("End"), QStringLiteral("{END}"), 8640, 1320, 615, kGreen,
              kSmall);

    // Row 5: Shift, Z to M, comma, period, slash, Shift, Left, Right, Page Up.
    addSingle(QStringLiteral("cmdShift"), QStringLiteral("Shift"), QStringLiteral("{SHIFT}"), 120, 1680, 855, kYellow,
              kLarge);
    // After Z to M, left is 1080 + 7 × 480 = 4440, so comma, period and slash sit at 4440, 4920
    // and 5400, and the right Shift one pitch on at 5880.
    left = 1080;
    for (QChar c : QStringLiteral("ZXCVBNM")) {
        addDual(QStringLiteral("cmd") + c, QString(c), none, QString(c.toLower()), none, left, 1680, kFace);
        left += kPitch;
    }
    const DualDef punctuation[] = {
        {"cmdComma", ",", "", "<", ""},
        {"cmdPeriod", ".", "", ">", ""},
        {"cmdForwardSlash", "/", "", "?", ""},
    };
    addRun(punctuation, std::size(punctuation), left, 1680, kFace);
    addSingle(QStringLiteral("cmdShift1"), QStringLiteral("Shift"), QStringLiteral("{SHIFT}"), 5880, 1680, 855,
              kYellow, kLarge);
    addSingle(QStringLiteral("cmdLeftArrow"), QStringLiteral("Left"), QStringLiteral("{LEFT}"), 7200, 1680, 495,
              kYellow, kSmall);
    addSingle(QStringLiteral("cmdRightArrow"), QStringLiteral("Right"), QStringLiteral("{RIGHT}"), 7800, 1680, 495,
              kYellow, kSmall);
    addSingle(QStringLiteral("cmdPageUp"), QStringLiteral("Page Up"), QStringLiteral("{PGUP}"), 8400, 1680, 855,
              kGreen, kSmall);

    // Row 6: Ctrl, Alt, Space, Alt, Ctrl, Up, Down, Page Down.
    addSingle(QStringLiteral("cmdCtrl"), QStringLiteral("Ctrl"), QStringLiteral("{CTRL}"), 720, 2040, 615, kYellow,
              kLarge);
    addSingle(QStringLiteral("cmdAlt"), QStringLiteral("Alt"), QStringLiteral("{ALT}"), 1440, 2040, 615, kYellow,
              kLarge);
    addSingle(QStringLiteral("cmdSpace"), QStringLiteral("Space"), QStringLiteral("{SPACE}"), 2160, 2040, 2415, kFace,
              kSmall);
    addSingle(QStringLiteral("cmdAlt1"), QStringLiteral("Alt"), QStringLiteral("{ALT}"), 4680, 2040, 615, kYellow,
              kLarge);
    addSingle(QStringLiteral("cmdCtrl1"), QStringLiteral("Ctrl"), QStringLiteral("{CTRL}"), 5400, 2040, 615, kYellow,
              kLarge);
    addSingle(QStringLiteral("cmdUpArrow"), QStringLiteral("Up"), QStringLiteral("{UP}"), 7200, 2040, 495, kYellow,
              kSmall);
    addSingle(QStringLiteral("cmdDownArrow"), QStringLiteral("Down"), QStringLiteral("{DOWN}"), 7800, 2040, 495,
              kYellow, kSmall);
    addSingle(QStringLiteral("cmdPageDown"), QStringLiteral("Page Down"), QStringLiteral("{PGDN}"), 8400, 2040, 855,
              kGreen, kSmall);

    // The line between the key rows and the bottom row.
    lineKeyboardSeperator = new QFrame(t_.frameKeyStrokes);
    lineKeyboardSeperator->setObjectName(QStringLiteral("lineKeyboardSeperator"));
    lineKeyboardSeperator->setFrameShape(QFrame::HLine);
    lineKeyboardSeperator->setFrameShadow(QFrame::Plain);
    lineKeyboardSeperator->setLineWidth(1);
    {
        QPalette p = lineKeyboardSeperator->palette();
        // A plain line is drawn in the WindowText colour, so this gives it the application
        // palette's Dark colour.
        p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Dark));
        lineKeyboardSeperator->setPalette(p);
    }
    // Top 2400 falls between the last key row, which ends at 2040 + 255 = 2295, and the bottom row
    // at 2520; the height is one pixel, unconverted.
    lineKeyboardSeperator->setGeometry(Tw(0), Tw(2400), Tw(9360), 1);

    // The bottom row.
    addSingle(QStringLiteral("cmdPause"), QStringLiteral("Pause"), QStringLiteral("{PAUSE}"), 120, 2520, 615, kYellow,
              kLarge);
    // Pause went through addSingle, so it is in keys_ and appends {PAUSE}; this only keeps a
    // direct pointer to it.
    cmdPause = keys_.at(QStringLiteral("cmdPause"));

    // The toggle and the clear button come from makeButton alone, so neither is in keys_, duals_
    // or switched_, and the clear button gets no click handler here.
    cmdCharacterToggle = makeButton(QStringLiteral("cmdCharacterToggle"), QStringLiteral("Toggle Numeric Keys"), 840,
                                    2520, 1695, kYellow, kLarge);
    cmdCharacterToggle->setToolTip(QStringLiteral(
        "Shift A-Z from upper to lower case and most other dual definition keys to their alternate character"));
    connect(cmdCharacterToggle, &QPushButton::clicked, this, [this] { cmdCharacterToggle_Click(); });

    cmdClearApplicationData = makeButton(QStringLiteral("cmdClearApplicationData"), QStringLiteral("CLEAR ALL DATA"),
                                         7680, 2520, 1575, kYellow, kLarge);

    // The keys EnableAllKeys and DisableAllKeys switch, in their order.
    for (int n = 0; n <= 9; ++n)
        switched_.push_back(keys_.at(QStringLiteral("cmd%1").arg(n)));
    // keys_.at throws std::out_of_range for a missing name, so this list has to follow every add
    // above. It holds 54 keys; F13 to F16, Esc, punctuation, arrows and the rest are never
    // switched.
    for (int n = 1; n <= 12; ++n)
        switched_.push_back(keys_.at(QStringLiteral("cmdF%1").arg(n)));
    for (char c = 'A'; c <= 'Z'; ++c)
        switched_.push_back(keys_.at(QStringLiteral("cmd") + QChar::fromLatin1(c)));
    for (const char *name : {"cmdShift", "cmdShift1", "cmdCtrl", "cmdCtrl1", "cmdAlt", "cmdAlt1"})
        switched_.push_back(keys_.at(QString::fromLatin1(name)));
}

// find does not insert, unlike operator[], so an unknown name leaves keys_ unchanged.
QPushButton *OnScreenKeyboard::key(const QString &name) const
{
    const auto it = keys_.find(name);
    return it == keys_.end() ? nullptr : it->second;
}

void OnScreenKeyboard::EnableAllKeys()
{
    for (QPushButton *b : switched_)
        b->setEnabled(true);
}

void OnScreenKeyboard::DisableAllKeys()
{
    for (QPushButton *b : switched_)
        b->setEnabled(false);
}

void OnScreenKeyboard::AppendKeyStroke(const QString &token)
{
    // While txtOptSelected names no pedal event, SequenceBoxFor gives nullptr: the press appends
    // nothing but still moves the focus.
    if (QLineEdit *box = t_.eventSelection->SequenceBoxFor(t_.txtOptSelected->text()))
        box->setText(box->text() + token); // the box's maximum length cuts what does not fit
    t_.GiveFocus(t_.txtFocus);
}

void OnScreenKeyboard::pressDual(const Dual &d)
{
    // The shared CurrentKeyStroke is set and then copied, so AppendKeyStroke works on its own
    // string rather than on the program-wide one. Example: with the flag set cmd5 appends "{%}",
    // without it "5".
    QString &current = t_.host().CurrentKeyStroke();
    current = t_.host().AlternateCharacters() ? d.alternateToken : d.normalToken;
    const QString token = current;
    AppendKeyStroke(token);
}

void OnScreenKeyboard::showCaptions(bool alternate)
{
    // Only dual keys are relabelled; single keys such as Esc keep one caption in both states.
    for (const Dual &d : duals_)
        d.button->setText(shown(alternate ? d.alternateCaption : d.normalCaption));
}

void OnScreenKeyboard::cmdCharacterToggle_Click()
{
    // pressDual reads this same host flag, so after the toggle each dual key appends the token
    // that matches its new caption.
    bool &alternate = t_.host().AlternateCharacters();
    alternate = !alternate;
    showCaptions(alternate);
    t_.GiveFocus(t_.txtFocus);
}

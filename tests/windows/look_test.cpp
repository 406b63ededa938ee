// What the user sees of the windows: the Toolbox button's picture and caption,
// outer sizes with the window manager's frame, the version label, bold
// captions, and a click on an unnamed memory's entry.
#include "ProgramFixture.h"

#include "memories/Memories.h"
#include "platform/FixedWindowFrames.h"
#include "ui/Twips.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <climits>
#include <set>

using controller::Program;
using ui::Tw;

namespace {

// Openbox's frame in the end-to-end tests: a 1-pixel border and a title bar.
const QMargins kOpenboxFrame(1, 20, 1, 1);

// The frames of a test's own choosing while it runs.
class FramedTest : public ProgramTest {
public:
    // The fixed frames are installed after the base setup, so every window the test builds takes
    // kOpenboxFrame; TearDown removes them only after the base teardown.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ui::SetWindowFrames(&frames);
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        ui::SetWindowFrames(nullptr);
    }
    // A test may change frames.frame partway through, as the outer-size test does, to stand for
    // another window manager's frame.
    platform::FixedWindowFrames frames{kOpenboxFrame};
};

// How wide the stem of an "l" is drawn, in pixels of full ink: the stroke weight.
double StemWidth(const QFont &font)
{
    // The white image is three line heights wide and two high. The "l" is drawn one line height in
    // from the left, with its baseline half an ascent below the first line height, which leaves
    // room on every side.
    const QFontMetrics fm(font);
    QImage img(fm.height() * 3, fm.height() * 2, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    const int baseline = fm.height() + fm.ascent() / 2;
    p.drawText(fm.height(), baseline, QStringLiteral("l"));
    p.end();
    double ink = 0;
    int rows = 0;
    // Rows through the stem's middle, clear of its top and of the baseline.
    for (int y = baseline - fm.ascent() + 2; y < baseline - 1; ++y) {
        // Each pixel adds its darkness from 0 to 1, so a row crossing a stem two pixels of solid
        // black scores 2. Rows with no ink are skipped, and the result is the mean over inked
        // rows, or 0 if no row was inked.
        double row = 0;
        for (int x = 0; x < img.width(); ++x)
            row += (255 - qGray(img.pixel(x, y))) / 255.0;
        if (row > 0) {
            ink += row;
            ++rows;
        }
    }
    return rows ? ink / rows : 0;
}

// The part of a label its window shows: the label cut at its parent's edges.
QRect VisiblePart(const QWidget *label)
{
    // The label's rectangle is in its parent's coordinates and is clipped to the parent's own
    // rectangle; a label lying wholly outside gives an empty rectangle.
    return label->geometry().intersected(label->parentWidget()->rect());
}

// The rectangle the label's text takes, wrapped at the label's width.
QRect WrappedText(const QLabel *label)
{
    // An INT_MAX height lets the text wrap onto as many lines as it needs, so the height of the
    // result shows how many lines wrapping takes.
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, label->width(), INT_MAX), Qt::TextWordWrap | Qt::AlignLeft, label->text());
}

// A bounding box that starts inverted (left and top INT_MAX, right and bottom -1), so the first
// add sets all four edges; pixels counts every add, so the same point added twice counts twice.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1, pixels = 0;
    void add(int x, int y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++pixels;
    }
    bool empty() const { return pixels == 0; }
};

// Strong red with little green or blue, which tells the picture's red from the caption's dark text
// and the button's face.
bool IsPictureRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110; }

} // namespace

// ---- the Toolbox button ---------------------------------------------------

TEST_F(ProgramTest, ToolboxButtonShowsItsPictureAboveItsCaptionBothWhole)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    m.showNormal();
    QToolButton *b = m.cmdToolbox;
    EXPECT_EQ(b->geometry(), ui::TwRect(1800, 1680, 1020, 680));
    EXPECT_EQ(b->text(), QStringLiteral("Toolbox"));
    EXPECT_LE(b->sizeHint().width(), b->width());
    EXPECT_LE(b->sizeHint().height(), b->height());

    // The picture's red, as much of it as the picture has, and the caption's
    // black below it, each within the border and centred.
    const QImage shot = b->grab().toImage();
    // Counts the icon's fully opaque red pixels at the button's icon size; this is how much red
    // the drawn button must show, and more than 20 makes the comparison mean something.
    const QImage picture = b->icon().pixmap(b->iconSize()).toImage();
    int pictureRed = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            pictureRed += qAlpha(picture.pixel(x, y)) == 255 && IsPictureRed(picture.pixel(x, y));
    ASSERT_GT(pictureRed, 20);
    Box red, dark;
    // Scans one pixel in from every edge, so the button's border is skipped.
    for (int y = 1; y < shot.height() - 1; ++y)
        for (int x = 1; x < shot.width() - 1; ++x) {
            const QRgb c = shot.pixel(x, y);
            if (IsPictureRed(c))
                red.add(x, y);
        }
    ASSERT_FALSE(red.empty());
    // Dark pixels (every channel below 90) are sought only below the lowest red row, so only a
    // caption under the picture counts.
    for (int y = red.bottom + 1; y < shot.height() - 1; ++y)
        for (int x = 1; x < shot.width() - 1; ++x)
            if (qMax(qRed(shot.pixel(x, y)), qMax(qGreen(shot.pixel(x, y)), qBlue(shot.pixel(x, y)))) < 90)
                dark.add(x, y);
    // A 5% allowance: for example, 400 red pixels in the icon need between 380 and 420 in the
    // shot.
    EXPECT_NEAR(red.pixels, pictureRed, pictureRed / 20) << "the whole picture";
    ASSERT_FALSE(dark.empty()) << "a caption below the picture";
    const int caption = QFontMetrics(b->font()).horizontalAdvance(b->text());
    // The dark run may be up to 3 pixels narrower than the caption's advance, and no more.
    EXPECT_GE(dark.right - dark.left + 1, caption - 3) << "the whole caption, its x too";
    EXPECT_GT(dark.left, 1);
    EXPECT_LT(dark.right, b->width() - 2);
    EXPECT_LT(dark.bottom, b->height() - 2);
    // The caption's centre, and next the picture's, must lie within 2.5 pixels of the button's
    // centre.
    EXPECT_NEAR((dark.left + dark.right) / 2.0, b->width() / 2.0, 2.5);
    EXPECT_NEAR((red.left + red.right) / 2.0, b->width() / 2.0, 2.5);
    EXPECT_GT(red.top, 1);
}

// ---- outer sizes ------------------------------------------------------------

TEST_F(FramedTest, EveryWindowTakesItsOuterSizeWithTheFrameTheWindowManagerNames)
{
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    // client shrinks an outer size given in twips by the frame, which for kOpenboxFrame takes 2
    // pixels across and 21 down.
    auto client = [](double w, double h) { return QSize(Tw(w), Tw(h)).shrunkBy(kOpenboxFrame); };
    EXPECT_EQ(p.InitSplash().size(), client(6615, 4680));
    p.InitSplash().FinishStartup();
    controller::frmMain &m = p.Main();
    EXPECT_EQ(m.size(), client(4920, 4875));
    m.mnuAbout_Click();
    EXPECT_EQ(p.About().size(), client(6615, 3375));
    p.About().mnuClose_Click();
    m.cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();
    EXPECT_EQ(t.size(), client(9440, 7060));

    // What each window holds still fits inside that frame.
    EXPECT_GE(m.centralWidget()->width(), Tw(4800));
    EXPECT_GE(m.centralWidget()->height(), Tw(4200));
    EXPECT_GE(t.centralWidget()->width(), Tw(9375));
    EXPECT_GE(t.centralWidget()->height(), Tw(6375));

    // Another window manager's frame gives other insides, the same outsides.
    frames.frame = QMargins(4, 30, 4, 4);
    // With a frame of 4, 30, 4, 4 the inside loses 8 pixels across and 34 down, while OuterSize
    // adds them back to give the requested outer size.
    QWidget w;
    ui::SetOuterSizeTw(&w, 6615, 3375);
    EXPECT_EQ(w.size(), QSize(Tw(6615) - 8, Tw(3375) - 34));
    EXPECT_EQ(ui::OuterSize(&w), QSize(Tw(6615), Tw(3375)));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "not resizable";
}

TEST_F(FramedTest, WindowsArePlacedByTheirFramesCorner)
{
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    const QRect screen = ui::ScreenRect();
    auto cornerOf = [&](QPointF tw) { return screen.topLeft() + QPoint(Tw(tw.x()), Tw(tw.y())); };
    const double sw = ui::PxToTw(screen.width()), sh = ui::PxToTw(screen.height());
    controller::frmInitSplash &s = p.InitSplash();
    // CentredCornerTw gives the corner, in twips, that centres the window's outer size on the
    // screen; cornerOf turns that into a point on the screen.
    EXPECT_EQ(s.frameGeometry().topLeft(), cornerOf(ui::CentredCornerTw(sw, sh, 6615, 4680)));
    s.FinishStartup();
    EXPECT_EQ(p.Main().frameGeometry().topLeft(), cornerOf(controller::frmMain::DesignPlacement(sw, sh)));
    p.Main().cmdToolbox_Click();
    EXPECT_EQ(p.Configuration().frameGeometry().topLeft(), cornerOf(ui::CentredCornerTw(sw, sh, 9440, 7060)));
    // For example, (15360 - 9440) / 2 = 2960 and (11520 - 7060) / 2 = 2230.
    EXPECT_DOUBLE_EQ(ui::CentredCornerTw(15360, 11520, 9440, 7060).x(), 2960);
    EXPECT_DOUBLE_EQ(ui::CentredCornerTw(15360, 11520, 9440, 7060).y(), 2230);
}

TEST_F(ProgramTest, AboutWindowIsCentredOnTheMainWindowAtItsFirstShowingOnly)
{
    // The offscreen platform draws its own frame, and tells it as a desktop does.
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    m.showNormal();
    m.move(QPoint(100, 80));
    const QRect owner = m.frameGeometry();
    ASSERT_EQ(owner.topLeft(), QPoint(100, 80));
    // The frame must differ from the client size, or centring the frame could not be told from
    // centring the client area.
    ASSERT_NE(owner.size(), m.size()) << "a frame to count";
    m.mnuAbout_Click();
    controller::frmAbout &a = p.About();
    const QRect about = a.frameGeometry();
    EXPECT_EQ(about.size(), ui::OuterSize(&a));
    // The gap left of About must equal the gap right of it within 1 pixel, and the same holds for
    // top and bottom, so About's frame is centred on the main window's frame.
    EXPECT_LE(std::abs((about.left() - owner.left()) - (owner.right() - about.right())), 1) << about.left();
    EXPECT_LE(std::abs((about.top() - owner.top()) - (owner.bottom() - about.bottom())), 1) << about.top();

    // Moved by the user, closed, and shown again with the main window elsewhere:
    // it keeps the user's place.
    a.move(QPoint(50, 60));
    a.mnuClose_Click();
    m.showNormal();
    m.move(QPoint(300, 20));
    m.mnuAbout_Click();
    // The second showing keeps the user's 50, 60 even though the main window now sits at 300, 20.
    EXPECT_EQ(a.frameGeometry().topLeft(), QPoint(50, 60));
    a.mnuClose_Click();
}

// ---- the version label ------------------------------------------------------

TEST_F(FramedTest, VersionTextFitsItsLabelInsideTheWindow)
{
    pedalAt(255);
    Program &p = makeProgram();
    ASSERT_TRUE(p.Start());
    p.InitSplash().FinishStartup();
    p.Main().mnuAbout_Click();
    // Each row gives a window's name, its version label, and that label's left and top in twips;
    // both labels are 1575 by 855 twips.
    const struct {
        const char *window;
        QLabel *label;
        double left, top;
    } labels[] = {
        {"start-up", p.InitSplash().lblVersion, 4920, 3720},
        {"About", p.About().lblVersion, 4920, 2400},
    };
    for (const auto &l : labels) {
        SCOPED_TRACE(l.window);
        EXPECT_EQ(l.label->geometry(), ui::TwRect(l.left, l.top, 1575, 855));
        EXPECT_TRUE(l.label->wordWrap());
        EXPECT_EQ(l.label->text(), QStringLiteral("Version:  ") + p.g.VersionText);
        const QRect text = WrappedText(l.label);
        const QRect shown = VisiblePart(l.label);
        EXPECT_LE(text.width(), shown.width());
        EXPECT_LE(text.height(), shown.height()) << "lines " << text.height() << " in " << shown.height();
        // At least three line spacings tall means the version text wrapped onto three or more
        // lines.
        EXPECT_GE(text.height(), 3 * QFontMetrics(l.label->font()).lineSpacing()) << "it wraps";
    }
}

// ---- bold captions ------------------------------------------------------------

TEST_F(ProgramTest, BoldCaptionsAreDrawnBoldInTahoma)
{
    pedalAt(255);
    Program &p = startAndHandOver();
    p.Main().mnuAbout_Click();
    p.About().mnuClose_Click();
    p.Main().cmdToolbox_Click();
    frmConfiguration &t = p.Configuration();

    // Every caption set bold, as the windows hold them.
    std::set<std::pair<QString, double>> fonts;
    QStringList names;
    for (QWidget *window : {static_cast<QWidget *>(&p.Main()), static_cast<QWidget *>(&p.About()),
                            static_cast<QWidget *>(&p.InitSplash()), static_cast<QWidget *>(&t)})
        for (QWidget *w : window->findChildren<QWidget *>())
            if (w->font().bold() && !w->objectName().isEmpty()) {
                names << w->objectName();
                fonts.insert({w->font().family(), w->font().pointSizeF()});
            }
    for (const char *name : {"lblSequence", "labelNoFootPedalConnected", "cmdToolbox", "optApp1",
                             "optLeftPedalPressed", "optRightPedalReleased", "lblHotKeyController"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;

    ASSERT_FALSE(fonts.empty());
    for (const auto &[family, points] : fonts) {
        SCOPED_TRACE(family.toStdString() + " " + std::to_string(points));
        // For each bold family and size, a regular font is built along with its bold form, so the
        // two can be compared at the same size.
        QFont regular(family);
        regular.setPointSizeF(points);
        QFont bold = regular;
        bold.setBold(true);
        if (family == QStringLiteral("Tahoma")) {
            EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("Tahoma"));
            // The emboldened regular face keeps its widths.
            EXPECT_EQ(QFontMetrics(bold).horizontalAdvance(QStringLiteral("Toolbox Sony-1")),
                      QFontMetrics(regular).horizontalAdvance(QStringLiteral("Toolbox Sony-1")));
        }
        EXPECT_TRUE(QFontInfo(bold).bold());
        // The bold stem must be at least 1.3 times the regular one: a regular stem 1 pixel wide
        // needs a bold stem 1.3 pixels wide or more.
        EXPECT_GE(StemWidth(bold), 1.3 * StemWidth(regular))
            << "bold stem " << StemWidth(bold) << ", regular " << StemWidth(regular);
    }
}

// ---- the memory menu ------------------------------------------------------------

TEST_F(ProgramTest, MemoryMenuClicksSwitchTheActiveMemoryAndAnUnnamedEntryOnlyClearsTheLabel)
{
    // Memory 4 is stored with an empty name, so its menu entry has an empty caption.
    setStored(QStringLiteral("Memory4Name"), QString());
    pedalAt(255);
    Program &p = startAndHandOver();
    controller::frmMain &m = p.Main();
    m.showNormal();
    QMenuBar *bar = m.menuBar();
    // Clicks the centre of entry n, counted from 1, in the menu bar; the width check makes sure
    // even the empty entry can be hit.
    auto click = [&](int n) {
        const QRect where = bar->actionGeometry(m.memoryMenu.mnuApp[n - 1]);
        EXPECT_GE(where.width(), 6) << "entry " << n << " has room to be clicked";
        QTest::mouseClick(bar, Qt::LeftButton, {}, where.center());
    };

    EXPECT_TRUE(memories::MenuCaption(m.memoryMenu.mnuApp[3]).isEmpty());
    m.lblSequence->setText(QStringLiteral("{F10}"));
    // Clicking unnamed entry 4 clears the sequence label but leaves memory 1 selected, both on
    // screen and in storage.
    click(4);
    EXPECT_TRUE(m.lblSequence->text().isEmpty());
    EXPECT_EQ(m.txtMemorySelected->text(), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("1"));
    EXPECT_EQ(m.labelNoFootPedalConnected->text(), QStringLiteral("Sony-1"));

    // A named one switches; then the unnamed one leaves memory 2 active.
    m.lblSequence->setText(QStringLiteral("{F10}"));
    click(2);
    EXPECT_TRUE(m.lblSequence->text().isEmpty());
    EXPECT_EQ(m.txtMemorySelected->text(), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("2"));
    EXPECT_EQ(p.Configuration().mapping.txtCenterPhantomKeys->text(), QStringLiteral("{F2}"));
    // The active memory's entry is disabled, and the others stay enabled.
    EXPECT_FALSE(m.memoryMenu.mnuApp[1]->isEnabled());
    EXPECT_TRUE(m.memoryMenu.mnuApp[0]->isEnabled());
    EXPECT_EQ(m.labelNoFootPedalConnected->text(), QStringLiteral("Sony-2"));
    m.lblSequence->setText(QStringLiteral("{F2}"));
    click(4);
    EXPECT_TRUE(m.lblSequence->text().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("MemorySelection")), QStringLiteral("2"));
    EXPECT_EQ(m.labelNoFootPedalConnected->text(), QStringLiteral("Sony-2"));
}

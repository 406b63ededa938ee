#include "korvalinth_resources.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace pic = korvalinth::pictures;

QImage load(const char* path)
{
    return QImage(QString::fromUtf8(path)).convertToFormat(QImage::Format_ARGB32);
}

// Relative luminance as the contrast rules of WCAG define it.
double luminance(QRgb c)
{
    auto lin = [](int v) {
        double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double contrastWithWhite(QRgb c) { return 1.05 / (luminance(c) + 0.05); }

struct Size {
    const char* path;
    int width;
    int height;
    bool opaque;
};

void PrintTo(const Size& s, std::ostream* os) { *os << s.path; }

class PictureSize : public testing::TestWithParam<Size> {};

TEST_P(PictureSize, LoadsAtItsExactSize)
{
    const Size& s = GetParam();
    QImage img(QString::fromUtf8(s.path));
    ASSERT_FALSE(img.isNull()) << s.path;
    EXPECT_EQ(img.width(), s.width) << s.path;
    EXPECT_EQ(img.height(), s.height) << s.path;
    EXPECT_EQ(!img.hasAlphaChannel(), s.opaque) << s.path;
}

std::vector<Size> allSizes()
{
    std::vector<Size> v = {
        {pic::fascia, 320, 280, true},   {pic::fascia2x, 640, 560, true},
        {pic::toolbox, 24, 24, false},   {pic::toolbox2x, 48, 48, false},
        {pic::logo, 159, 48, false},     {pic::logo2x, 318, 96, false},
        {pic::programIcon, 256, 256, false},
    };
    static std::vector<std::string> iconPaths;
    for (int size : pic::programIconSizes)
        iconPaths.push_back(":/korvalinth/korvalinth-" + std::to_string(size) + ".png");
    for (std::size_t i = 0; i < iconPaths.size(); ++i)
        v.push_back({iconPaths[i].c_str(), pic::programIconSizes[i], pic::programIconSizes[i], false});
    return v;
}

// "fascia@2x.png" becomes "fascia_2x"
std::string pathName(const char* path)
{
    std::string name = QString::fromUtf8(path).section('/', -1).section('.', 0, 0).toStdString();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, PictureSize, testing::ValuesIn(allSizes()),
                         [](const auto& info) { return pathName(info.param.path); });

TEST(Pictures, DoubleSizeTwinsCarryTheirPixelRatio)
{
    const char* pairs[][2] = {{pic::fascia, pic::fascia2x},
                              {pic::toolbox, pic::toolbox2x},
                              {pic::logo, pic::logo2x}};
    for (const auto& p : pairs) {
        QImage one(QString::fromUtf8(p[0]));
        QImage two(QString::fromUtf8(p[1]));
        ASSERT_FALSE(one.isNull() || two.isNull()) << p[1];
        EXPECT_EQ(two.size(), one.size() * 2) << p[1];
        EXPECT_DOUBLE_EQ(two.devicePixelRatio(), 2.0) << p[1];
        EXPECT_EQ(two.deviceIndependentSize(), one.deviceIndependentSize()) << p[1];
    }
}

TEST(Pictures, ExplicitInitialisationKeepsThemAvailable)
{
    korvalinthInitResources();
    korvalinthInitResources();
    EXPECT_FALSE(QImage(QString::fromUtf8(pic::fascia)).isNull());
}

// Pictures on the window's own colour: clear corners, and nothing touching
// the border, so no part of the drawing is cut off.
TEST(Pictures, ClearGroundPicturesAreNotClipped)
{
    for (const char* path : {pic::toolbox, pic::logo, pic::toolbox2x, pic::logo2x}) {
        QImage img = load(path);
        ASSERT_FALSE(img.isNull()) << path;
        int w = img.width(), h = img.height();
        int worst = 0;
        for (int x = 0; x < w; ++x)
            worst = std::max({worst, qAlpha(img.pixel(x, 0)), qAlpha(img.pixel(x, h - 1))});
        for (int y = 0; y < h; ++y)
            worst = std::max({worst, qAlpha(img.pixel(0, y)), qAlpha(img.pixel(w - 1, y))});
        EXPECT_LT(worst, 16) << path;
    }
}

// The window draws white bold text over these places; the picture must stay
// dark enough there for it to read well (contrast at least 7:1 at every pixel).
struct TextArea {
    const char* name;
    QRect px;
};

void PrintTo(const TextArea& a, std::ostream* os) { *os << a.name; }

class FasciaTextArea : public testing::TestWithParam<TextArea> {};

TEST_P(FasciaTextArea, StaysDarkUnderWhiteText)
{
    QImage img = load(pic::fascia);
    ASSERT_FALSE(img.isNull());
    const QRect r = GetParam().px;
    double worst = 100.0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            worst = std::min(worst, contrastWithWhite(img.pixel(x, y)));
    EXPECT_GE(worst, 7.0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Fascia, FasciaTextArea,
                         testing::Values(TextArea{"sequence", QRect(8, 16, 297, 25)},
                                         TextArea{"status", QRect(72, 48, 169, 49)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pedal mark is an oval drawn over the picture; the pedal must lie under
// all of it, and stand out clearly from the dark well around it.
struct PedalMark {
    const char* name;
    QRect px;
};

void PrintTo(const PedalMark& m, std::ostream* os) { *os << m.name; }

class FasciaPedal : public testing::TestWithParam<PedalMark> {};

double meanLuminance(const QImage& img, const std::vector<QPoint>& points)
{
    double sum = 0;
    for (const QPoint& p : points)
        sum += luminance(img.pixel(p));
    return sum / points.size();
}

// Points on the oval inset by `inset` pixels.
std::vector<QPoint> ovalRing(const QRect& r, double inset)
{
    const double cx = r.x() + r.width() / 2.0, cy = r.y() + r.height() / 2.0;
    const double rx = r.width() / 2.0 - inset, ry = r.height() / 2.0 - inset;
    std::vector<QPoint> pts;
    for (int i = 0; i < 360; i += 3) {
        double a = i * std::numbers::pi / 180.0;
        pts.emplace_back(int(std::floor(cx + rx * std::cos(a))), int(std::floor(cy + ry * std::sin(a))));
    }
    return pts;
}

TEST_P(FasciaPedal, LiesUnderTheWholeMark)
{
    QImage img = load(pic::fascia);
    ASSERT_FALSE(img.isNull());
    const QRect r = GetParam().px;
    // Rubber, even in a ridge groove, is lighter than the near-black well.
    const double wellCeiling = luminance(qRgb(0x16, 0x18, 0x1b));
    for (const QPoint& p : ovalRing(r, 1.0))
        EXPECT_GT(luminance(img.pixel(p)), wellCeiling)
            << GetParam().name << " at " << p.x() << "," << p.y();
}

// The middle three fifths of each side of `r` grown by `d` pixels: beyond the
// pedal's straight edges, clear of its rounded corners.
std::vector<QPoint> frameAround(const QRect& r, int d)
{
    const QRect g = r.adjusted(-d, -d, d, d);
    std::vector<QPoint> pts;
    const int sx = g.width() / 5, sy = g.height() / 5;
    for (int x = g.left() + sx; x <= g.right() - sx; ++x) {
        pts.emplace_back(x, g.top());
        pts.emplace_back(x, g.bottom());
    }
    for (int y = g.top() + sy; y <= g.bottom() - sy; ++y) {
        pts.emplace_back(g.left(), y);
        pts.emplace_back(g.right(), y);
    }
    return pts;
}

TEST_P(FasciaPedal, StandsOutFromItsWell)
{
    QImage img = load(pic::fascia);
    ASSERT_FALSE(img.isNull());
    const QRect r = GetParam().px;
    // Just inside the mark against the well just beyond the pedal's edges.
    const double pedal = meanLuminance(img, ovalRing(r, 2.0));
    const double well = meanLuminance(img, frameAround(r, 5));
    EXPECT_GT((pedal + 0.05) / (well + 0.05), 1.8) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Fascia, FasciaPedal,
                         testing::Values(PedalMark{"left", QRect(17, 88, 33, 137)},
                                         PedalMark{"center", QRect(83, 168, 145, 73)},
                                         PedalMark{"right", QRect(262, 88, 33, 137)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

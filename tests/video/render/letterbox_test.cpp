// The picture's place in a resized window: the largest rect of the output picture's
// proportions, centred, and the mapping of window pixels into the output plane through it.
#include <gtest/gtest.h>

#include <vector>

#include "video/render/render_ops.h"

namespace {

struct RectCase {
    const char* name;
    int win_w, win_h, out_h;
    WindowRect want;
};

const RectCase RECT_CASES[] = {
    {"exact", 640, 480, 480, {0, 0, 640, 480}},
    {"doubled", 1280, 960, 480, {0, 0, 1280, 960}},
    {"wider: bars left and right", 1000, 600, 480, {100, 0, 800, 600}},
    {"taller: bars above and below", 600, 700, 480, {0, 125, 600, 450}},
    {"odd size, a little wide", 641, 479, 480, {1, 0, 638, 479}},
    {"odd size, a little tall", 639, 481, 480, {0, 1, 639, 479}},
    {"OpenGL fullscreen, one pixel wider than the desktop", 1025, 768, 480, {0, 0, 1024, 768}},
    {"wide desktop", 1920, 1080, 480, {240, 0, 1440, 1080}},
    {"keyboard shown, exact", 640, 720, 720, {0, 0, 640, 720}},
    {"keyboard shown, 4:3 window", 640, 480, 720, {107, 0, 426, 480}},
    {"one pixel", 1, 1, 480, {0, 0, 1, 1}},
    {"one line high", 1000, 1, 480, {499, 0, 1, 1}},
    {"empty", 0, 0, 480, {0, 0, 0, 0}},
    {"no height", 640, 0, 480, {0, 0, 0, 0}},
};

TEST(Letterbox, LargestCentredRectOfThePicturesProportions)
{
    for (const RectCase& c : RECT_CASES) {
        SCOPED_TRACE(c.name);
        const WindowRect r = letterbox_rect(c.win_w, c.win_h, OUTPUT_WIDTH, c.out_h);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

// Along one axis of the window: every pixel of the picture maps into the plane, every bar pixel
// outside it; the mapping never goes back; a picture at least the plane's size reaches every
// plane pixel, a smaller one never gives two window pixels the same plane pixel; the plane's
// first and last pixels are under the picture's edge pixels.
void check_axis(int win_w, int win_h, int out_h, bool horizontal)
{
    const WindowRect r = letterbox_rect(win_w, win_h, OUTPUT_WIDTH, out_h);
    const int length = horizontal ? win_w : win_h;
    const int start = horizontal ? r.x : r.y, size = horizontal ? r.w : r.h;
    const int out = horizontal ? OUTPUT_WIDTH : out_h;
    int last = -1, reached = 0;
    for (int i = 0; i < length; ++i) {
        const int x = horizontal ? i : r.x + r.w / 2, y = horizontal ? r.y + r.h / 2 : i;
        int px = -1, py = -1;
        const int inside = letterbox_to_plane(r, OUTPUT_WIDTH, out_h, x, y, &px, &py);
        const bool on_picture = i >= start && i < start + size;
        ASSERT_EQ(inside, on_picture ? 1 : 0) << "pixel " << i;
        if (!inside) continue;
        const int p = horizontal ? px : py;
        ASSERT_GE(p, 0);
        ASSERT_LT(p, out);
        // The edge pixels of the picture cover the plane's edges: each covers out / size pixels.
        if (i == start) {
            EXPECT_LT(static_cast<long long>(p) * size, out);
        }
        if (i == start + size - 1) {
            EXPECT_LT(static_cast<long long>(out - 1 - p) * size, out);
        }
        ASSERT_GE(p, last) << "pixel " << i;
        if (size <= out && last >= 0) {
            ASSERT_GT(p, last) << "pixel " << i;
        }
        if (size >= out && last >= 0) {
            ASSERT_LE(p, last + 1) << "pixel " << i;
        }
        reached += p != last;
        last = p;
    }
    if (size >= out) {
        EXPECT_EQ(reached, out);
    }
}

TEST(Letterbox, WindowPixelsMapOntoThePlaneAndBarsOutsideIt)
{
    const struct {
        int w, h, out_h;
    } windows[] = {
        {640, 480, 480}, {1280, 960, 480}, {1000, 600, 480}, {600, 700, 480}, {641, 479, 480}, {639, 481, 480},
        {333, 777, 480}, {1025, 768, 480}, {640, 480, 720}, {900, 1000, 720}, {1, 1, 480}, {7, 3, 480},
    };
    for (const auto& w : windows)
        for (bool horizontal : {true, false}) {
            SCOPED_TRACE(testing::Message() << w.w << " x " << w.h << " window, plane 640 x " << w.out_h
                                            << (horizontal ? ", across" : ", down"));
            check_axis(w.w, w.h, w.out_h, horizontal);
        }
}

// The round trip in a window at least the plane's size: the first window pixel of each plane
// pixel's span, found from the window side, maps back to that plane pixel; and in a smaller
// one, each window pixel is the only one of its plane pixel.
TEST(Letterbox, RoundTripsBetweenPlaneAndWindow)
{
    for (const auto& win : {WindowRect{0, 0, 1000, 600}, WindowRect{0, 0, 1280, 960}, WindowRect{0, 0, 333, 250}}) {
        const WindowRect r = letterbox_rect(win.w, win.h, OUTPUT_WIDTH, OUTPUT_HEIGHT);
        SCOPED_TRACE(testing::Message() << win.w << " x " << win.h);
        std::vector<int> first(OUTPUT_WIDTH, -1);
        const int y = r.y + r.h / 2;
        for (int x = r.x; x < r.x + r.w; ++x) {
            int px, py;
            ASSERT_EQ(letterbox_to_plane(r, OUTPUT_WIDTH, OUTPUT_HEIGHT, x, y, &px, &py), 1);
            if (r.w < OUTPUT_WIDTH) {
                ASSERT_EQ(first[px], -1) << "two window pixels on plane pixel " << px;
            }
            if (first[px] < 0) first[px] = x;
        }
        if (r.w < OUTPUT_WIDTH) continue;
        for (int p = 0; p < OUTPUT_WIDTH; ++p) {
            // The window pixel whose centre lies in the middle of plane pixel p.
            const int x = r.x + static_cast<int>((2LL * p + 1) * r.w / (2LL * OUTPUT_WIDTH));
            int px, py;
            ASSERT_EQ(letterbox_to_plane(r, OUTPUT_WIDTH, OUTPUT_HEIGHT, x, y, &px, &py), 1);
            EXPECT_EQ(px, p);
            EXPECT_LE(first[p], x);
        }
    }
}

} // namespace

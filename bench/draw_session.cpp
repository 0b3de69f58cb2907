// The saver held between frame passes for the drawing benchmarks, the bare reference and
// the per-dot draw counter. The saver's own passes are run here exactly as its message
// loop runs them; nothing of the saver is copied or replaced.
#include "draw_session.h"

#include "../render/dot_field.h"
#include "../shell/monitor_pass.h"
#include "standin/desktop_control.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// The counting wrappers. Defined in the benchmark executable, they take the place of
// OSMesa's glBegin and glDrawArrays for the saver's static library and the reference
// alike, count the call and hand it on; the cost is one extra call per dot on both sides.
static uint64_t dot_draw_count = 0;

template <typename F> static F next_symbol(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "draw_session: %s not found in the GL library\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

extern "C" void GLAPIENTRY glBegin(GLenum mode)
{
    static const auto real = next_symbol<void(GLAPIENTRY*)(GLenum)>("glBegin");
    ++dot_draw_count;
    real(mode);
}

extern "C" void GLAPIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    static const auto real = next_symbol<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ++dot_draw_count;
    real(mode, first, count);
}

uint64_t dot_draws()
{
    return dot_draw_count;
}

int run_with_saver_started(const std::function<void()>& body)
{
    standin::reset();
    standin::set_monitors({RECT{0, 0, 1920, 1080}});
    standin::set_local_time(2027, 1, 6, 12, 34, 56);
    bool started = false;
    standin::after_pass([&](MONITORENUMPROC step) {
        // The passes the body runs come back here too; only the saver's first frame pass
        // hands over.
        if (started || step != frame_step)
            return;
        started = true;
        body();
        standin::post_thread_quit(0);
    });
    const int exit_code = WinMain(
        reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), nullptr, const_cast<LPSTR>(""), SW_SHOW);
    standin::after_pass(nullptr);
    return exit_code;
}

void saver_background_pass()
{
    run_monitor_pass(background_step);
    glFinish();
}

void saver_frame_pass()
{
    // The previous pass sampled second 56, so this one runs the ordinary regime and
    // samples second 56 again (the virtual sleep moves the clock by 160 ms).
    standin::set_local_time(2027, 1, 6, 12, 34, 56);
    run_monitor_pass(frame_step);
    glFinish();
}

void saver_burst_frame_pass()
{
    // Every pass samples second 0, so after the first one each runs the burst regime.
    standin::set_local_time(2027, 1, 6, 12, 35, 0);
    run_monitor_pass(frame_step);
    glFinish();
}

static void reference_view()
{
    glLoadIdentity();
    glOrtho(-0.9, 0.9, -0.9, 0.9, -1.0, 1.0);
    glScalef(1.0f / (1920.0f / 1080.0f), 1.0f, 1.0f);
}

static void reference_dot(float x, float y, GLubyte gray)
{
    glColor3ub(gray, gray, gray);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glScalef(DOT_HALF_SIZE, DOT_HALF_SIZE, 1.0f);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, -1.0f);
    glEnd();
    glPopMatrix();
}

void reference_background_pass(int32_t half_columns)
{
    reference_view();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int32_t i = -GRID_HALF_ROWS; i <= GRID_HALF_ROWS; ++i)
        for (int32_t j = -half_columns; j <= half_columns; ++j)
            reference_dot(static_cast<float>(j) * GRID_PITCH, static_cast<float>(i) * GRID_PITCH,
                static_cast<GLubyte>((i + j) & 15));
    glFinish();
}

void reference_dots_pass(uint64_t dots, uint64_t spread)
{
    reference_view();
    // Where and in which colours the saver's dots come, since both change what a dot costs
    // (the rasterizer's work grows with the tiles a pass touches, and a new current colour
    // costs more than the same one again): `spread` dots over the visible 113 x 63 grid
    // points, each in another gray (the noise), the rest over the 39 x 17 points of the
    // clock face (columns -19 to 19, rows -8 to 8), 18 dots in a row in one colour (a glyph).
    for (uint64_t k = 0; k < dots; ++k) {
        int32_t column, row;
        GLubyte gray;
        if (k < spread) {
            column = static_cast<int32_t>((k * 37) % 113) - 56;
            row = static_cast<int32_t>((k * 11) % 63) - 31;
            gray = static_cast<GLubyte>(k & 15);
        } else {
            column = static_cast<int32_t>((k * 7) % 39) - 19;
            row = static_cast<int32_t>((k * 5) % 17) - 8;
            gray = static_cast<GLubyte>(40 + (k - spread) / 18 % 3);
        }
        reference_dot(static_cast<float>(column) * GRID_PITCH, static_cast<float>(row) * GRID_PITCH, gray);
    }
    glFinish();
}

// Owns the dot primitive, the octagon shared by all contexts, the view of one monitor
// and the background grid. Every dot is its own small draw with its own matrix push and
// pop; nothing here batches, so the picture is exactly the sum of the dots drawn.
#include "dot_field.h"

#include "../settings/settings.h"
#include "../shell/monitor_pass.h"
#include "../shell/monitor_windows.h"

#include <cmath>

// Written by every operation that draws dots (each copies its own shape setting in first);
// read by draw_dot. Non-zero draws octagons.
int32_t round_dots = 0;

// Written by build_octagon at every window creation; the vertex arrays of all monitors'
// contexts point here.
float octagon_vertices[16] = {};

void build_octagon()
{
    octagon_vertices[0] = 0.0f;
    octagon_vertices[1] = 1.0f;
    const float quarter_pi = static_cast<float>(3.14159265358979323846 / 4.0);
    for (int k = 1; k < 8; ++k) {
        const float angle = static_cast<float>(k) * quarter_pi;
        octagon_vertices[2 * k] = std::sin(angle);
        octagon_vertices[2 * k + 1] = std::cos(angle);
    }
}

Dot make_dot(float x, float y)
{
    return Dot{x, y, DOT_HALF_SIZE};
}

void draw_unit_octagon()
{
    glVertexPointer(2, GL_FLOAT, 0, octagon_vertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 8);
}

void draw_unit_square()
{
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, -1.0f);
    glEnd();
}

void draw_dot(Dot d)
{
    glPushMatrix();
    glTranslatef(d.x, d.y, 0.0f);
    glScalef(d.size, d.size, 1.0f);
    if (round_dots != 0)
        draw_unit_octagon();
    else
        draw_unit_square();
    glPopMatrix();
}

void set_view(int32_t zoom_index)
{
    // The settings load already keeps stored zoom steps in range; this guard keeps any
    // other index from reading past the three zoom steps.
    if (zoom_index < 0 || zoom_index > 2)
        zoom_index = 0;
    const float s = ZOOM_STEPS[zoom_index];
    glLoadIdentity();
    const double b = static_cast<double>(s) * VIEW_MARGIN;
    glOrtho(-b, b, -b, b, -1.0, 1.0);
    glScalef(1.0f / monitor_table[pass_cursor].aspect, 1.0f, 1.0f);
}

void draw_background_grid(int32_t monitor_index)
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    round_dots = settings.circle_bg;
    const int32_t n = monitor_table[monitor_index].half_columns;
    // Bottom row first, each row left to right: one random gray per dot, in this order.
    for (int32_t i = -GRID_HALF_ROWS; i <= GRID_HALF_ROWS; ++i) {
        for (int32_t j = -n; j <= n; ++j) {
            const GLubyte g = static_cast<GLubyte>(rand() % GRID_GRAY_LEVELS);
            glColor3ub(g, g, g);
            draw_dot(make_dot(static_cast<float>(j) * GRID_PITCH, static_cast<float>(i) * GRID_PITCH));
        }
    }
}

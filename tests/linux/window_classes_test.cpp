// RegisterClassExW as both Linux layers answer it: a class is found by its name in any
// case, a second class of the same name (in any case) is refused, and so are a class
// given by atom, one without a procedure and a structure of the wrong size. CreateWindowExW
// makes only top-level windows with an area.
#include "linux/window_classes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

LRESULT CALLBACK first_procedure(HWND, UINT, WPARAM, LPARAM)
{
    return 1;
}

LRESULT CALLBACK second_procedure(HWND, UINT, WPARAM, LPARAM)
{
    return 2;
}

WNDCLASSEXW window_class(LPCWSTR name, WNDPROC procedure)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = procedure;
    c.lpszClassName = name;
    return c;
}

class WindowClasses : public ::testing::Test {
protected:
    void SetUp() override { forget_window_classes(); }
    void TearDown() override { forget_window_classes(); }
};

TEST_F(WindowClasses, AreFoundByNameInAnyCase)
{
    const WNDCLASSEXW first = window_class(L"PellaruneClock", first_procedure);
    const WNDCLASSEXW second = window_class(L"Other", second_procedure);
    EXPECT_NE(RegisterClassExW(&first), 0);
    EXPECT_NE(RegisterClassExW(&second), 0);
    EXPECT_EQ(window_class_procedure(L"PellaruneClock"), first_procedure);
    EXPECT_EQ(window_class_procedure(L"pellaruneCLOCK"), first_procedure);
    EXPECT_EQ(window_class_procedure(L"OTHER"), second_procedure);
    EXPECT_EQ(window_class_procedure(L"PellaruneClocks"), nullptr);
    EXPECT_EQ(window_class_procedure(L"Pellarune"), nullptr);
    EXPECT_EQ(window_class_procedure(nullptr), nullptr);
}

TEST_F(WindowClasses, ASecondClassOfTheSameNameIsRefused)
{
    const WNDCLASSEXW first = window_class(L"PellaruneClock", first_procedure);
    const WNDCLASSEXW again = window_class(L"PELLARUNECLOCK", second_procedure);
    EXPECT_NE(RegisterClassExW(&first), 0);
    EXPECT_EQ(RegisterClassExW(&again), 0);
    EXPECT_EQ(window_class_procedure(L"PellaruneClock"), first_procedure);
}

struct RefusedRow {
    const char* name;
    WNDCLASSEXW window_class;
};

void PrintTo(const RefusedRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedClass : public ::testing::TestWithParam<RefusedRow> { };

TEST_P(RefusedClass, IsNotRegistered)
{
    forget_window_classes();
    EXPECT_EQ(RegisterClassExW(&GetParam().window_class), 0);
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    EXPECT_EQ(window_class_procedure(L"PellaruneClock"), nullptr);
}

WNDCLASSEXW wrong_size()
{
    WNDCLASSEXW c = window_class(L"PellaruneClock", first_procedure);
    c.cbSize = sizeof(c) - 1;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedClass,
    ::testing::Values(RefusedRow{"no_procedure", window_class(L"PellaruneClock", nullptr)},
        RefusedRow{"no_name", window_class(nullptr, first_procedure)},
        RefusedRow{"atom", window_class(reinterpret_cast<LPCWSTR>(uintptr_t{0xC001}), first_procedure)},
        RefusedRow{"wrong_size", wrong_size()}));

TEST_F(WindowClasses, AreForgottenForANewRun)
{
    const WNDCLASSEXW first = window_class(L"PellaruneClock", first_procedure);
    EXPECT_NE(RegisterClassExW(&first), 0);
    forget_window_classes();
    EXPECT_EQ(window_class_procedure(L"PellaruneClock"), nullptr);
    EXPECT_NE(RegisterClassExW(&first), 0);
}

struct NewWindowRow {
    const char* name;
    LPCWSTR class_name;
    HWND parent;
    HMENU menu;
    int width, height;
    WNDPROC procedure;
};

void PrintTo(const NewWindowRow& row, std::ostream* out)
{
    *out << row.name;
}

class NewWindow : public ::testing::TestWithParam<NewWindowRow> { };

// A poison handle as a parent or menu: any non-null one is refused.
HWND const SOME_WINDOW = reinterpret_cast<HWND>(uintptr_t{0xbdbdbdbd0});
HMENU const SOME_MENU = reinterpret_cast<HMENU>(uintptr_t{0xbdbdbdbd0});

TEST_P(NewWindow, IsMadeOnlyTopLevelWithAnArea)
{
    forget_window_classes();
    const WNDCLASSEXW clock = window_class(L"PellaruneClock", first_procedure);
    ASSERT_NE(RegisterClassExW(&clock), 0);
    const NewWindowRow& row = GetParam();
    EXPECT_EQ(new_window_procedure(row.class_name, row.parent, row.menu, row.width, row.height), row.procedure);
    forget_window_classes();
}

INSTANTIATE_TEST_SUITE_P(Rows, NewWindow,
    ::testing::Values(NewWindowRow{"top_level", L"pellaruneclock", nullptr, nullptr, 640, 480, first_procedure},
        NewWindowRow{"one_pixel", L"PellaruneClock", nullptr, nullptr, 1, 1, first_procedure},
        NewWindowRow{"unknown_class", L"Other", nullptr, nullptr, 640, 480, nullptr},
        NewWindowRow{"atom_class", reinterpret_cast<LPCWSTR>(uintptr_t{0xC000}), nullptr, nullptr, 640, 480, nullptr},
        NewWindowRow{"child", L"PellaruneClock", SOME_WINDOW, nullptr, 640, 480, nullptr},
        NewWindowRow{"menu", L"PellaruneClock", nullptr, SOME_MENU, 640, 480, nullptr},
        NewWindowRow{"no_width", L"PellaruneClock", nullptr, nullptr, 0, 480, nullptr},
        NewWindowRow{"negative_height", L"PellaruneClock", nullptr, nullptr, 640, -1, nullptr}));

} // namespace

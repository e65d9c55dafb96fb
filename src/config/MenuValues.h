#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velto {

// The panel's two menus, indexed by menu position. The coordinator reads the
// selected index back through the same lists.
struct MenuItem {
  const char* title;
  const char* value;
};

inline constexpr std::array<MenuItem, 3> visibilityChoices{{
    {"Personal", "personal"},
    {"Team", "team"},
    {"Organisation", "organisation"},
}};

inline constexpr std::array<MenuItem, 3> confidentialityChoices{{
    {"Internal", "internal"},
    {"Confidential", "confidential"},
    {"Restricted", "restricted"},
}};

// The value at `index`, or nothing when no item is selected (index outside 0..2).
std::optional<QString> menuValueAt(const std::array<MenuItem, 3>& menu, int index);

// The position of `value` in the menu, or nothing when the menu has no such value.
std::optional<int> menuIndexOf(const std::array<MenuItem, 3>& menu, const QString& value);

}  // namespace velto

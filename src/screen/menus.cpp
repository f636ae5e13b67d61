// Bar menus, pull-down pick menus and scrolling pick lists.
#include "screen/kit_internal.h"

struct PickList {};
PickList* list_create() { return new PickList; }
int list_append(PickList*, const char*) { return 0; }
void list_free(PickList* list) { delete list; }
const char* list_pick(PickList*, int, int, int, int, int, int, const char*, int) { return nullptr; }
int menu_bar(int, int, int, int, const std::vector<MenuTitle>&, int, int) { return 0; }
int menu_pick(int, int, int, int, int, int, const char*, const std::vector<MenuItem>&, int) { return 0; }
namespace kit { void lists_reset() {} }

/*
 * Builds one four-page view for each of the two displays while holding the GUI lock, then parks
 * its thread in an event loop and leaves the rest to callbacks. Choosing a menu entry, a network
 * or a dialog option ends in request_page, which notes the wanted page and starts a one-shot
 * timer; that timer lets show_page unhide the page and hide its siblings. Back takes the same
 * route to the menu. The two views share constant tables but no mutable state, so settings and the
 * current page belong to one display each.
 */
#include "showcase.h"

#include <core/check.h>
#include <core/event_loop.h>
#include <core/log.h>
#include <core/record.h>
#include <gui.h>
#include <lv_images_compiled.h>
#include <modules/dialog.h>
#include <modules/menu.h>
#include <modules/submenu.h>
#include <modules/var_item_list.h>

#define TAG "Showcase"

namespace {

// The values double as indices into the pages array and as the index given to each menu entry,
// which menu_chosen casts straight back to a page.
typedef enum : uint8_t {
    ShowcasePageMenu = 0,
    ShowcasePageNetworks = 1,
    ShowcasePageSettings = 2,
    ShowcasePageReset = 3,
    ShowcasePageCount = 4,
} ShowcasePage;

// One per display: both get every button event and so move in step.
struct ShowcaseView {
    // Must stay the first member: LVGL deals in lv_obj_t pointers, and view_input and build_view
    // cast those directly to ShowcaseView.
    Widget obj; // the page container, of the class below
    GuiDisplayId display;
    ShowcasePage page;
    // Written by request_page and read when its timer fires; if two requests come before that, the
    // later one decides the page.
    ShowcasePage next_page;
    Widget* pages[ShowcasePageCount];
    Menu* menu;
    VarItemList* settings;
    // In the same order as kSettingNames, since setting_changed uses one index for both.
    VarItem* items[4];
    Dialog* dialog;
};

// build_view passes the count to the selector as a literal 4, so a language added here also needs
// that number raised.
const char* const kLanguages[] = {"English", "Deutsch", "Svenska",
                                  "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"};

struct NetworkRow {
    const char* name;
    const char* signal;
};

// A row's position is the index network_chosen gets back. The "5" shown beside the menu entry is a
// separate literal and has to follow the number of rows.
const NetworkRow kNetworks[] = {
    {"Home", "-48"},    {"Office guest network on the second floor", "-71"},
    {"Cafe", "-80"},    {"Library", "-62"},
    {"Station", "-90"},
};

// Keeps exactly one page visible: for page 2 the loop sets the hidden flag on 0, 1 and 3 and
// clears it on 2. All four page pointers must be filled in before the first call.
void show_page(ShowcaseView* view, ShowcasePage page) {
    for (int i = 0; i < ShowcasePageCount; i++) {
        lv_obj_set_flag(&view->pages[i]->obj, LV_OBJ_FLAG_HIDDEN, i != page);
    }
    view->page = page;
    vela_log_print_format(VelaLogLevelDebug, TAG, "Display %u shows page %u",
                          (unsigned)view->display, (unsigned)page);
}

void turn_page(lv_timer_t* timer) {
    ShowcaseView* view = (ShowcaseView*)lv_timer_get_user_data(timer);
    show_page(view, view->next_page);
}

// A button event reaches every page of the view, so the page turns only once it is handled.
void request_page(ShowcaseView* view, ShowcasePage page) {
    view->next_page = page;
    // A period of 0 makes the timer due at the next LVGL timer run, which comes after the current
    // event has been handled. With a repeat count of 1, LVGL deletes the timer itself after that
    // run.
    lv_timer_t* timer = lv_timer_create(turn_page, 0, view);
    lv_timer_set_repeat_count(timer, 1);
}

// Returns true just for the short Back press it turns into a page request. On the menu page Back
// is left alone, as there is nowhere further to return to.
bool view_input(lv_obj_t* object, const InputEvent* event) {
    ShowcaseView* view = (ShowcaseView*)object;
    if (event->type != InputTypeShort || event->key != InputKeyBack ||
        view->page == ShowcasePageMenu) {
        return false;
    }
    // While a value is edited, Back belongs to the list.
    if (view->page == ShowcasePageSettings && var_item_list_is_editing(view->settings)) {
        return false;
    }
    request_page(view, ShowcasePageMenu);
    return true;
}

const WidgetClassData view_class_data = {
    .input_callback = view_input,
    .style_callbacks = {nullptr, nullptr},
    .draw_scrollbar_thumb = nullptr,
};

// The instance size covers the whole ShowcaseView, so LVGL allocates the fields behind the base
// widget along with the object. The user data carries the widget class data through which
// view_input is found.
const lv_obj_class_t showcase_view_class = {
    .base_class = &widget_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&view_class_data,
    .name = "showcase-view",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(ShowcaseView),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

void menu_chosen(uint32_t index, void* context) {
    request_page((ShowcaseView*)context, (ShowcasePage)index);
}

void network_chosen(uint32_t index, void* context) {
    ShowcaseView* view = (ShowcaseView*)context;
    vela_log_print_format(VelaLogLevelInfo, TAG, "Display %u: network %s", (unsigned)view->display,
                          kNetworks[index].name);
    request_page(view, ShowcasePageMenu);
}

const char* const kSettingNames[] = {"Brightness", "Screen off", "Language", "Sounds"};

// The editor redraws its text after this returns, so the value is what counts here.
void setting_changed(VarItem* item, void* context) {
    ShowcaseView* view = (ShowcaseView*)context;
    // The callback is given the item but not its position, so the name is found by comparing
    // pointers.
    for (int i = 0; i < 4; i++) {
        if (view->items[i] == item) {
            vela_log_print_format(VelaLogLevelInfo, TAG, "Display %u: %s is %ld",
                                  (unsigned)view->display, kSettingNames[i],
                                  (long)var_item_get_value(item));
        }
    }
}

// Repeats the starting values that build_view gives the four items; change both together or a
// reset will differ from a fresh start.
void set_defaults(ShowcaseView* view) {
    var_item_set_value(view->items[0], 70);
    var_item_set_value(view->items[1], 90);
    var_item_set_value(view->items[2], 0);
    var_item_set_value(view->items[3], 1);
}

void reset_chosen(uint8_t option, void* context) {
    ShowcaseView* view = (ShowcaseView*)context;
    if (option == 1) {
        set_defaults(view);
        vela_log_print_format(VelaLogLevelInfo, TAG, "Display %u: settings reset",
                              (unsigned)view->display);
    }
    // The dialog is hidden rather than rebuilt, so without this it would reopen with "Reset" still
    // focused.
    dialog_set_focused_option(view->dialog, 0);
    request_page(view, ShowcasePageMenu);
}

ShowcaseView* build_view(Widget* root, GuiDisplayId display) {
    // A plain container first: it carries the theme's text colour and font.
    Widget* parent = widget_alloc(root);
    // LVGL splits creation in two: the first call allocates the object under its parent, the
    // second runs the constructors and applies styles. Pages may be added only after both.
    lv_obj_t* obj = lv_obj_class_create_obj(&showcase_view_class, &parent->obj);
    lv_obj_class_init_obj(obj);
    ShowcaseView* view = (ShowcaseView*)obj;
    view->display = display;
    Widget* base = &view->obj;

    view->menu = menu_alloc(base);
    MenuItem* networks =
        menu_add_item(view->menu, "Networks", ShowcasePageNetworks, menu_chosen, view);
    MenuItem* settings =
        menu_add_item(view->menu, "Settings", ShowcasePageSettings, menu_chosen, view);
    MenuItem* reset = menu_add_item(view->menu, "Reset", ShowcasePageReset, menu_chosen, view);
    menu_item_set_arrow(networks, true);
    menu_item_set_arrow(settings, true);
    menu_item_set_sub_label(networks, "5");
    if (display == GuiDisplayIdBack) {
        menu_item_set_icon(networks, &I_install_back_12x12);
        menu_item_set_icon(settings, &I_install_back_12x12);
        menu_item_set_icon(reset, &I_error_back_11x11);
    }
    view->pages[ShowcasePageMenu] = menu_get_base(view->menu);

    Submenu* submenu = submenu_alloc(base);
    for (uint32_t i = 0; i < sizeof(kNetworks) / sizeof(kNetworks[0]); i++) {
        SubmenuItem* item = submenu_add_item(submenu, kNetworks[i].name, i, network_chosen, view);
        submenu_item_set_auxiliary_label(item, kNetworks[i].signal);
    }
    view->pages[ShowcasePageNetworks] = submenu_get_base(submenu);

    view->settings = var_item_list_alloc(base);
    // Range 0 to 100 in steps of 10, starting at 70. The time below runs from 15 to 240 in steps
    // of 15, and its start of 90 also falls on a step.
    view->items[0] = var_item_list_add_spinbox(view->settings, kSettingNames[0], 0, 100, 10, 70,
                                               VarItemFlagNone, "%", setting_changed, view);
    view->items[1] = var_item_list_add_timebox(view->settings, kSettingNames[1], 15, 240, 15, 90,
                                               VarItemFlagMaxIsInf, setting_changed, view);
    view->items[2] = var_item_list_add_selector(view->settings, kSettingNames[2], kLanguages, 4, 0,
                                                nullptr, setting_changed, view);
    view->items[3] =
        var_item_list_add_switch(view->settings, kSettingNames[3], true, setting_changed, view);
    view->pages[ShowcasePageSettings] = var_item_list_get_base(view->settings);

    view->dialog = dialog_alloc(base);
    dialog_set_text(view->dialog, "Reset all settings?", "Cannot be undone");
    dialog_set_options(view->dialog, "Cancel", "Reset");
    dialog_set_callback(view->dialog, reset_chosen, view);
    if (display == GuiDisplayIdBack) {
        dialog_set_icon(view->dialog, &I_error_back_11x11);
    }
    view->pages[ShowcasePageReset] = dialog_get_base(view->dialog);

    // Comes last because show_page touches every page, and it leaves the menu as the one visible
    // page.
    show_page(view, ShowcasePageMenu);
    return view;
}

} // namespace

extern "C" int32_t showcase_app(void* arg) {
    Gui* gui = (Gui*)vela_record_open(RECORD_GUI);
    // Held across both builds, because they add widgets to trees that the GUI works on too.
    gui_lock(gui);
    GuiLayer* layer = gui_get_layer(gui, GuiLayerIdMain);
    build_view(gui_layer_get_root_widget(layer, GuiDisplayIdFront), GuiDisplayIdFront);
    build_view(gui_layer_get_root_widget(layer, GuiDisplayIdBack), GuiDisplayIdBack);
    gui_unlock(gui);
    vela_log_print_format(VelaLogLevelInfo, TAG, "Ready");
    // Everything else happens in the GUI's callbacks.
    VelaEventLoop* loop = vela_event_loop_alloc();
    vela_event_loop_run(loop);
    return 0;
}

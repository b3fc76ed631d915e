/* Calls into both libraries so the linker keeps them as needed shared libraries. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gboolean have_display = gtk_init_check(&argc, &argv);
    return have_display && webkit_get_major_version() > 0 ? 0 : 1;
}

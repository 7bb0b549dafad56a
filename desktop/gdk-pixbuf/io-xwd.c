/* The gdk-pixbuf loader of X Window Dumps (libpixbufloader-xwd.so), over
 * libxwdflt.so.1: every program that opens pictures through gdk-pixbuf
 * (Eye of GNOME, GTK's file choosers, gdk-pixbuf-thumbnailer) opens dumps.
 *
 * Incremental loads (GdkPixbufLoader) gather the file's bytes as they come.
 * Once the header, colour map and first row are there the picture is
 * described and the pixbuf prepared; rows are then decoded from what has
 * come, each time it has doubled since the last decode, and handed on as
 * the module delivers them (rows already handed on are not handed on
 * again); stop_load decodes the rest. A dump is decoded a few times over at
 * most, and what is held is the file and the pixbuf.
 *
 * Saving writes an X11 dump of 24 bits (alpha dropped). */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <xwdflt.h>

/* Bytes the module's probe tells a dump by. */
#define PROBE_BYTES 8u

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    GByteArray *data;
    gboolean probed;
    gboolean described;
    gboolean skipped;      /* the size function asked for no pixels */
    xwdflt_info info;
    GdkPixbuf *pixbuf;
    guint rows_done;       /* rows handed on */
    guint decoded_at;      /* bytes there at the last decode */
} XwdContext;

/* Handing rows to a pixbuf: row y of the picture, RGB8. */
typedef struct {
    GdkPixbuf *pixbuf;
    guint first_new;       /* rows before it were handed on before */
    guint rows;            /* rows delivered in this decode */
} RowSink;

static void
set_error (GError **error, int code, const char *what)
{
    int kind;
    switch (code) {
    case XWDFLT_ENOMEM:
        kind = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        break;
    case XWDFLT_EFORMAT:
    case XWDFLT_EREAD:
        kind = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
        break;
    default:
        kind = GDK_PIXBUF_ERROR_FAILED;
        break;
    }
    g_set_error (error, GDK_PIXBUF_ERROR, kind, "XWD: %s: %s", what, xwdflt_strerror (code));
}

/* The module's probe, on the first bytes: not EFORMAT is a dump (the file
 * ends too soon for anything else to be told). */
static gboolean
probe_says_xwd (const guint8 *bytes)
{
    xwdflt_file *f;
    xwdflt_info info;
    if (xwdflt_open_memory (bytes, PROBE_BYTES, &f) != XWDFLT_OK)
        return FALSE;
    int status = xwdflt_describe (f, &info);
    xwdflt_close (f);
    return status != XWDFLT_EFORMAT;
}

static GdkPixbuf *
new_pixbuf (const xwdflt_info *info, GError **error)
{
    if (info->width > G_MAXINT || info->height > G_MAXINT) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "XWD: a picture of %u x %u is beyond what a pixbuf holds", info->width, info->height);
        return NULL;
    }
    GdkPixbuf *p = gdk_pixbuf_new (GDK_COLORSPACE_RGB, FALSE, 8, (int) info->width, (int) info->height);
    if (p == NULL) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                     "XWD: not enough memory for a picture of %u x %u", info->width, info->height);
        return NULL;
    }
    /* Rows not yet delivered (or that a cut file does not hold) are black. */
    gdk_pixbuf_fill (p, 0x000000ffu);
    return p;
}

/* The window's name and place as pixbuf options: "xwd::window-name",
 * "xwd::window-x", "xwd::window-y". */
static void
set_options (GdkPixbuf *p, const xwdflt_info *info)
{
    char number[16];
    if (info->window_name[0] != '\0' && g_utf8_validate (info->window_name, -1, NULL))
        gdk_pixbuf_set_option (p, "xwd::window-name", info->window_name);
    g_snprintf (number, sizeof number, "%d", (int) info->window_x);
    gdk_pixbuf_set_option (p, "xwd::window-x", number);
    g_snprintf (number, sizeof number, "%d", (int) info->window_y);
    gdk_pixbuf_set_option (p, "xwd::window-y", number);
}

static int
take_row (void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    RowSink *s = user;
    s->rows = y + 1u;
    if (y < s->first_new)
        return 0;
    guchar *to = gdk_pixbuf_get_pixels (s->pixbuf) + (gsize) y * (gsize) gdk_pixbuf_get_rowstride (s->pixbuf);
    memcpy (to, row, bytes);
    return 0;
}

/* Decodes the rows `bytes` hold; the new ones are handed on. */
static int
decode_from (XwdContext *c, const guint8 *bytes, gsize size)
{
    xwdflt_file *f;
    int status = xwdflt_open_memory (bytes, size, &f);
    if (status != XWDFLT_OK)
        return status;
    RowSink s = { c->pixbuf, c->rows_done, 0u };
    status = xwdflt_decode_rows (f, XWDFLT_RGB8, take_row, &s);
    xwdflt_close (f);
    if (s.rows > c->rows_done) {
        if (c->updated_func != NULL)
            c->updated_func (c->pixbuf, 0, (int) c->rows_done, (int) c->info.width,
                             (int) (s.rows - c->rows_done), c->user_data);
        c->rows_done = s.rows;
    }
    return status;
}

/* Describes the picture once what has come holds its header, colour map
 * and first row: then the size function is asked and the pixbuf prepared. */
static gboolean
describe_what_came (XwdContext *c, GError **error)
{
    xwdflt_file *f;
    int status = xwdflt_open_memory (c->data->data, c->data->len, &f);
    if (status != XWDFLT_OK) {
        set_error (error, status, "cannot read the dump");
        return FALSE;
    }
    status = xwdflt_describe (f, &c->info);
    xwdflt_close (f);
    if (status == XWDFLT_EREAD)
        return TRUE; /* more to come */
    if (status != XWDFLT_OK) {
        set_error (error, status, "cannot be loaded");
        return FALSE;
    }
    c->described = TRUE;
    if (c->info.width > G_MAXINT || c->info.height > G_MAXINT) {
        new_pixbuf (&c->info, error);
        return FALSE;
    }
    int width = (int) c->info.width, height = (int) c->info.height;
    if (c->size_func != NULL) {
        c->size_func (&width, &height, c->user_data);
        if (width == 0 || height == 0) {
            c->skipped = TRUE; /* a question of size only */
            return TRUE;
        }
    }
    c->pixbuf = new_pixbuf (&c->info, error);
    if (c->pixbuf == NULL)
        return FALSE;
    set_options (c->pixbuf, &c->info);
    if (c->prepared_func != NULL)
        c->prepared_func (c->pixbuf, NULL, c->user_data);
    return TRUE;
}

static gpointer
xwd_begin_load (GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error)
{
    (void) error;
    XwdContext *c = g_new0 (XwdContext, 1);
    c->size_func = size_func;
    c->prepared_func = prepared_func;
    c->updated_func = updated_func;
    c->user_data = user_data;
    c->data = g_byte_array_new ();
    return c;
}

static gboolean
xwd_load_increment (gpointer context, const guchar *buf, guint size, GError **error)
{
    XwdContext *c = context;
    if (c->skipped)
        return TRUE;
    g_byte_array_append (c->data, buf, size);
    if (!c->probed && c->data->len >= PROBE_BYTES) {
        if (!probe_says_xwd (c->data->data)) {
            g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                                 "XWD: not an X Window Dump");
            return FALSE;
        }
        c->probed = TRUE;
    }
    if (!c->probed)
        return TRUE;
    if (!c->described)
        return describe_what_came (c, error);
    if (c->pixbuf != NULL && c->data->len >= 2u * (guint64) c->decoded_at && c->rows_done < c->info.height) {
        c->decoded_at = c->data->len;
        int status = decode_from (c, c->data->data, c->data->len);
        /* Short data is what an increment has; any other fault is final. */
        if (status != XWDFLT_OK && status != XWDFLT_EREAD) {
            set_error (error, status, "cannot be loaded");
            return FALSE;
        }
    }
    return TRUE;
}

static gboolean
xwd_stop_load (gpointer context, GError **error)
{
    XwdContext *c = context;
    gboolean ok = TRUE;
    if (!c->skipped) {
        if (!c->probed) {
            g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                 "XWD: the file ends before its header");
            ok = FALSE;
        } else if (!c->described) {
            int status = XWDFLT_EREAD;
            xwdflt_file *f;
            if (xwdflt_open_memory (c->data->data, c->data->len, &f) == XWDFLT_OK) {
                status = xwdflt_describe (f, &c->info);
                xwdflt_close (f);
            }
            set_error (error, status == XWDFLT_OK ? XWDFLT_EREAD : status, "cannot be loaded");
            ok = FALSE;
        } else if (c->pixbuf != NULL && c->rows_done < c->info.height) {
            int status = decode_from (c, c->data->data, c->data->len);
            if (status != XWDFLT_OK) {
                set_error (error, status, "cannot be loaded");
                ok = FALSE;
            }
        }
    }
    if (c->pixbuf != NULL)
        g_object_unref (c->pixbuf);
    g_byte_array_unref (c->data);
    g_free (c);
    return ok;
}

/* A whole file at once, read from its descriptor. */
static GdkPixbuf *
xwd_load (FILE *file, GError **error)
{
    xwdflt_file *f;
    int status = xwdflt_open_fd (fileno (file), &f);
    if (status != XWDFLT_OK) {
        set_error (error, status, "cannot open the dump");
        return NULL;
    }
    xwdflt_info info;
    status = xwdflt_describe (f, &info);
    if (status != XWDFLT_OK) {
        xwdflt_close (f);
        set_error (error, status, "cannot be loaded");
        return NULL;
    }
    GdkPixbuf *p = new_pixbuf (&info, error);
    if (p != NULL) {
        RowSink s = { p, 0u, 0u };
        status = xwdflt_decode_rows (f, XWDFLT_RGB8, take_row, &s);
        if (status != XWDFLT_OK) {
            set_error (error, status, "cannot be loaded");
            g_clear_object (&p);
        } else {
            set_options (p, &info);
        }
    }
    xwdflt_close (f);
    return p;
}

/* The module writes to a file: an anonymous one in memory, whose bytes then
 * go to the caller's function. */
static gboolean
xwd_save_to_callback (GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf *pixbuf, gchar **keys,
                      gchar **values, GError **error)
{
    (void) keys;
    (void) values;
    const int channels = gdk_pixbuf_get_n_channels (pixbuf);
    if (gdk_pixbuf_get_bits_per_sample (pixbuf) != 8 || (channels != 3 && channels != 4)) {
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                             "XWD: only pixbufs of 8-bit RGB or RGBA can be saved");
        return FALSE;
    }
    xwdflt_picture picture = { 0 };
    picture.width = (uint32_t) gdk_pixbuf_get_width (pixbuf);
    picture.height = (uint32_t) gdk_pixbuf_get_height (pixbuf);
    picture.pixels = channels == 3 ? XWDFLT_RGB8 : XWDFLT_RGBA8;
    picture.data = gdk_pixbuf_read_pixels (pixbuf);
    picture.stride = (size_t) gdk_pixbuf_get_rowstride (pixbuf);

    int fd = memfd_create ("xwd-save", MFD_CLOEXEC);
    if (fd < 0) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "XWD: %s", g_strerror (errno));
        return FALSE;
    }
    char path[64];
    g_snprintf (path, sizeof path, "/proc/self/fd/%d", fd);
    int status = xwdflt_write_path (path, &picture, XWDFLT_X11, 24);
    gboolean ok = status == XWDFLT_OK;
    if (!ok)
        set_error (error, status, "cannot be saved");
    guchar block[65536];
    off_t at = 0;
    while (ok) {
        ssize_t n = pread (fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "XWD: %s", g_strerror (errno));
            ok = FALSE;
        } else if (n == 0) {
            break;
        } else {
            ok = save_func ((const gchar *) block, (gsize) n, error, user_data);
            at += n;
        }
    }
    close (fd);
    return ok;
}

G_MODULE_EXPORT void fill_vtable (GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info (GdkPixbufFormat *info);

G_MODULE_EXPORT void
fill_vtable (GdkPixbufModule *module)
{
    module->load = xwd_load;
    module->begin_load = xwd_begin_load;
    module->stop_load = xwd_stop_load;
    module->load_increment = xwd_load_increment;
    module->save_to_callback = xwd_save_to_callback;
}

G_MODULE_EXPORT void
fill_info (GdkPixbufFormat *info)
{
    /* header_size as any 32-bit number (the probe's bound on it is the
     * loader's to apply), then file_version 7 (X11) or 6 (X10), big-endian
     * ('x': any byte, 'z': a zero byte, ' ': this byte). */
    static GdkPixbufModulePattern signature[] = {
        { (char *) "xxxxxxx\x07", (char *) "xxxxzzz ", 80 },
        { (char *) "xxxxxxx\x06", (char *) "xxxxzzz ", 60 },
        { NULL, NULL, 0 }
    };
    static gchar *mime_types[] = { (gchar *) "image/x-xwindowdump", NULL };
    static gchar *extensions[] = { (gchar *) "xwd", (gchar *) "dmp", NULL };

    info->name = (gchar *) "xwd";
    info->signature = signature;
    info->description = (gchar *) "X Window Dump";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = (gchar *) "other";
}

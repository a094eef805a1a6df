// A clipboard owner for the tests, for owners that xclip cannot play. It takes
// the CLIPBOARD selection with the bytes read from standard input and then:
//   string-only  offers them only as STRING (Latin-1) and refuses every other
//                target, UTF8_STRING included;
//   silent       never answers a request;
//   drip         starts an incremental transfer of the bytes and sends one
//                small chunk every DRIP_MS, never the empty chunk that ends it;
//   flood        starts an incremental transfer and sends 256 KiB chunks of
//                the bytes, repeated, as fast as they are taken, without end.
// It ends when another client takes the selection or when it is killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

// The pause between two chunks of a dripping owner: well inside the wait for
// an answer, so that only a limit on the whole read can end the transfer.
enum { DRIP_MS = 1500 };

static long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static xcb_atom_t Intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

int main(int argc, char **argv)
{
    static const char *const modes[] = {"string-only", "silent", "drip", "flood"};
    int mode = -1;
    for (int k = 0; k < 4 && argc == 2; k++)
        if (strcmp(argv[1], modes[k]) == 0)
            mode = k;
    if (mode < 0) {
        fputs("usage: clip_owner string-only|silent|drip|flood < bytes\n", stderr);
        return 2;
    }
    const bool silent = mode == 1;
    const bool incremental = mode >= 2;
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, (size_t)n);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, 0, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = Intern(c, "CLIPBOARD");
    const xcb_atom_t targets = Intern(c, "TARGETS");
    const xcb_atom_t incr = Intern(c, "INCR");
    const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    // Each incremental transfer under way, one per requestor: where its
    // chunks go, and when the next is due (0: once the last is taken).
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property, type;
        long long due;
    };
    std::vector<Transfer> transfers;
    std::string chunk;
    if (mode == 2)
        chunk = bytes.substr(0, 16);
    while (mode == 3 && chunk.size() < (256u << 10))
        chunk += bytes.empty() ? std::string("flood ") : bytes;
    if (mode == 3)
        chunk.resize(256u << 10);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);

    for (;;) {
        // Sends the chunks that are due, then waits for the next event or
        // the next chunk's time.
        long long now = NowMs(), next = -1;
        for (Transfer &t : transfers) {
            if (t.due > 0 && t.due <= now) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                                    (uint32_t)chunk.size(), chunk.data());
                t.due = 0;
            }
            if (t.due > 0 && (next < 0 || t.due < next))
                next = t.due;
        }
        xcb_flush(c);
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&pfd, 1, next < 0 ? -1 : (int)(next - now));
            continue;
        }
        uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            free(event);
            break;
        }
        if (type == XCB_PROPERTY_NOTIFY && incremental) {
            xcb_property_notify_event_t *pn = (xcb_property_notify_event_t *)event;
            // The last chunk was taken: the next one, never the last.
            for (Transfer &t : transfers)
                if (pn->window == t.requestor && pn->atom == t.property && pn->state == XCB_PROPERTY_DELETE)
                    t.due = NowMs() + (mode == 2 ? DRIP_MS : 0) + 1;
        } else if (type == XCB_SELECTION_REQUEST && !silent) {
            xcb_selection_request_event_t *request = (xcb_selection_request_event_t *)event;
            xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
            if (request->target == targets) {
                xcb_atom_t offered[3] = {targets, XCB_ATOM_STRING, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    XCB_ATOM_ATOM, 32, incremental ? 3 : 2, offered);
            } else if (incremental && (request->target == utf8 || request->target == XCB_ATOM_STRING)) {
                uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                uint32_t size = 1u << 30;  // the size it claims; it never ends
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
                transfers.push_back({request->requestor, property, request->target, 0});
            } else if (!incremental && request->target == XCB_ATOM_STRING) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    XCB_ATOM_STRING, 8, (uint32_t)bytes.size(), bytes.data());
            } else {
                property = XCB_NONE;
            }
            xcb_selection_notify_event_t notify;
            memset(&notify, 0, sizeof notify);
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = property;
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, (const char *)&notify);
        }
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}

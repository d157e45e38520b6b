/* wm_state_keeper: the one duty of a window manager that Wine waits for,
 * on the tests' private X server, which runs none. Wine hides a window of
 * its own only once a window manager has marked it mapped (WM_STATE
 * NormalState), and waits 2 s for that otherwise; this marks every
 * top-level window so as it is mapped, and withdrawn as it is unmapped.
 * Prints "ready" once it watches; runs until its X server goes. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

static int ignore_errors(Display* display, XErrorEvent* error)
{
    /* a window gone before its state was set */
    (void)display;
    (void)error;
    return 0;
}

static void set_state(Display* display, Atom wm_state, Window window, long state)
{
    const long value[2] = {state, None};
    XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace, (const unsigned char*)value, 2);
    XFlush(display);
}

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "wm_state_keeper: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect)
            set_state(display, wm_state, event.xmap.window, NormalState);
        else if (event.type == UnmapNotify && event.xunmap.event == root)
            set_state(display, wm_state, event.xunmap.window, WithdrawnState);
    }
}

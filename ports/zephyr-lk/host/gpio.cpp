// The host board's GPIO controllers: the processor's (gpio0, 30 lines) and the Wi-Fi chip's
// (cyw43, 3 lines), simulated, with their state open to tests (see host/gpio.h).
//
// Locking. Line state is guarded by gpio_mutex. The callback lists are guarded by the
// "processor" lock (lk_host::cpu_lock): interrupt dispatch runs with it held (as every
// interrupt handler does), and adding or removing a callback takes it too, so a record is
// never unlinked while a handler may still be walking the list, and gpio_remove_callback
// returning means no handler of the record runs any more (unless the caller is that handler).
// Lock order: cpu_lock before gpio_mutex before watch_mutex; no callback is called with
// gpio_mutex held, since handlers read lines.
//
// Every change goes through commit(), which recomputes the pad level, collects the interrupts
// it raises and the new state text for watchers; the caller fires and sends them after
// releasing gpio_mutex.
//
// Lifetime. The outside-port thread is detached and may be serving a request while the process
// exits, so what it uses (the lines and the watcher list) is never destroyed: each lives in a
// union whose destructor leaves its member alone.
#include "host/gpio.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/host_files.h"
#include "host/kernel_internal.h"
#include "rtos/kernel.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(gpio);

namespace {

constexpr int kMaxLines = 32;

struct Line {
    gpio_flags_t flags = GPIO_DISCONNECTED;
    int latch = 0;     // raw output latch
    int outside = -1;  // what the outside drives: -1 nothing, 0 low, 1 high
    gpio_flags_t irq = GPIO_INT_DISABLE;
    int level = 0;     // pad level at the last commit
    std::string owner;
    std::string described;  // state text at the last commit (for watchers)
};

struct Controller {
    const char *name;
    int count;
    Line lines[kMaxLines];
    struct gpio_callback *callbacks = nullptr;  // guarded by cpu_lock
};

std::mutex gpio_mutex;

union ControllerStore {
    Controller all[2];
    constexpr ControllerStore() : all{{"gpio0", 30, {}}, {"cyw43", 3, {}}} {}
    constexpr ~ControllerStore() {}  // never destroyed (see Lifetime)
};
constinit ControllerStore controller_store;
constexpr Controller (&controllers)[2] = controller_store.all;

}  // namespace

const struct device lk_gpio0_device = {"gpio0", &controllers[0]};
const struct device lk_cyw43_gpio_device = {"cyw43", &controllers[1]};

namespace {

const struct device *const devices[] = {&lk_gpio0_device, &lk_cyw43_gpio_device};

Controller *controller_of(const struct device *port) {
    for (const struct device *d : devices) {
        if (d == port) {
            return static_cast<Controller *>(d->impl);
        }
    }
    return nullptr;
}

const struct device *device_of(const Controller *c) {
    return devices[c - controllers];
}

Line *line_of(const struct device *port, gpio_pin_t pin, Controller **out = nullptr) {
    Controller *c = controller_of(port);
    if (c == nullptr || pin >= c->count) {
        return nullptr;
    }
    if (out != nullptr) {
        *out = c;
    }
    return &c->lines[pin];
}

// The pad: what drives it and so what it reads.
int pad_level(const Line &l, bool *floating) {
    *floating = false;
    if (l.flags & GPIO_OUTPUT) {
        if (!(l.flags & GPIO_SINGLE_ENDED)) {
            return l.latch;
        }
        bool drives_low_only = (l.flags & GPIO_LINE_OPEN_DRAIN) != 0;
        if (drives_low_only ? l.latch == 0 : l.latch == 1) {
            return l.latch;
        }
    }
    if (l.outside >= 0) {
        return l.outside;
    }
    if (l.flags & GPIO_PULL_UP) {
        return 1;
    }
    if (l.flags & GPIO_PULL_DOWN) {
        return 0;
    }
    *floating = true;
    return 0;
}

const char *irq_name(gpio_flags_t irq) {
    if (!(irq & GPIO_INT_ENABLE)) {
        return "off";
    }
    bool high = irq & GPIO_INT_HIGH_1;
    bool low = irq & GPIO_INT_LOW_0;
    if (irq & GPIO_INT_EDGE) {
        return high && low ? "both" : high ? "rising" : "falling";
    }
    return high ? "high" : "low";
}

std::string describe(const Controller &c, int pin) {
    const Line &l = c.lines[pin];
    bool in = l.flags & GPIO_INPUT;
    bool out = l.flags & GPIO_OUTPUT;
    const char *dir = in && out ? "inout" : in ? "in" : out ? "out" : "none";
    const char *drive = !(l.flags & GPIO_SINGLE_ENDED)        ? "push-pull"
                        : (l.flags & GPIO_LINE_OPEN_DRAIN) != 0 ? "open-drain"
                                                                : "open-source";
    const char *pull = (l.flags & GPIO_PULL_UP) ? "up" : (l.flags & GPIO_PULL_DOWN) ? "down" : "none";
    const char *outside = l.outside < 0 ? "none" : l.outside ? "high" : "low";
    bool floating;
    int level = pad_level(l, &floating);
    std::string owner = l.owner.empty() ? "-" : l.owner;
    char text[256];
    snprintf(text, sizeof text, "%s.%d dir=%s drive=%s pull=%s latch=%d outside=%s level=%s irq=%s owner=%s",
             c.name, pin, dir, drive, pull, l.latch, outside, floating ? "float" : level ? "1" : "0",
             irq_name(l.irq), owner.c_str());
    return text;
}

// What a batch of changes leaves to do once gpio_mutex is released.
struct Pending {
    Controller *controller = nullptr;
    gpio_port_pins_t fired = 0;
    std::vector<std::string> changes;
};

// The logical value of a level for interrupt purposes.
int irq_value(const Line &l, int level) {
    bool logical = (l.irq & GPIO_INT_LEVELS_LOGICAL) && (l.flags & GPIO_ACTIVE_LOW);
    return logical ? !level : level;
}

// Called with gpio_mutex held after line `pin` of `c` changed in any way. `armed`: the
// interrupt setting was just changed, so a level interrupt whose level already holds fires.
void commit(Controller *c, int pin, Pending *p, bool armed = false) {
    Line &l = c->lines[pin];
    bool floating;
    int level = pad_level(l, &floating);
    bool edge = level != l.level;
    l.level = level;
    p->controller = c;
    if (l.irq & GPIO_INT_ENABLE) {
        int v = irq_value(l, level);
        bool wanted = v ? (l.irq & GPIO_INT_HIGH_1) != 0 : (l.irq & GPIO_INT_LOW_0) != 0;
        bool fires = (l.irq & GPIO_INT_EDGE) ? edge && wanted : wanted && (edge || armed);
        if (fires) {
            p->fired |= BIT(pin);
        }
    }
    std::string text = describe(*c, pin);
    if (text != l.described) {
        l.described = text;
        p->changes.push_back(text);
    }
}

// ---- watchers (outside connections that asked for changes) -------------------------------------

std::mutex watch_mutex;

union WatcherStore {
    std::vector<int> fds;  // the watching connections
    constexpr WatcherStore() : fds() {}
    constexpr ~WatcherStore() {}  // never destroyed (see Lifetime)
};
constinit WatcherStore watcher_store;
constexpr std::vector<int> &watchers = watcher_store.fds;

void send_line(int fd, const std::string &text, bool wait) {
    std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a watcher that does not keep up loses changes; a gone one is dropped later
        }
        done += (size_t)n;
    }
}

// Fires the collected interrupts (in interrupt context) and tells the watchers.
void finish(Pending &p) {
    if (p.fired != 0) {
        struct Dispatch {
            Controller *c;
            gpio_port_pins_t pins;
        } d = {p.controller, p.fired};
        lk_host_run_as_isr(
            [](void *arg) {
                const Dispatch *d = static_cast<const Dispatch *>(arg);
                struct gpio_callback *next;
                for (struct gpio_callback *cb = d->c->callbacks; cb != nullptr; cb = next) {
                    next = cb->next;
                    if (cb->pin_mask & d->pins) {
                        cb->handler(device_of(d->c), cb, d->pins);
                    }
                }
            },
            &d);
    }
    if (!p.changes.empty()) {
        std::lock_guard<std::mutex> g(watch_mutex);
        for (int fd : watchers) {
            for (const std::string &text : p.changes) {
                send_line(fd, "change " + text, false);
            }
        }
    }
}

}  // namespace

// ---- the RTOS operations -------------------------------------------------------------------------

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    Controller *c;
    Pending p;
    {
        std::lock_guard<std::mutex> g(gpio_mutex);
        Line *l = line_of(port, pin, &c);
        if (l == nullptr) {
            return -EINVAL;
        }
        if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
            return -ENOTSUP;
        }
        if ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH)) {
            return -EINVAL;
        }
        if ((flags & GPIO_OUTPUT) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
            int value = (flags & GPIO_OUTPUT_INIT_HIGH) ? 1 : 0;
            if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW)) {
                value = !value;
            }
            l->latch = value;
        }
        l->flags = flags & ~(GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL);
        commit(c, pin, &p);
    }
    finish(p);
    return 0;
}

int gpio_pin_get_config(const struct device *port, gpio_pin_t pin, gpio_flags_t *flags) {
    std::lock_guard<std::mutex> g(gpio_mutex);
    Line *l = line_of(port, pin);
    if (l == nullptr) {
        return -EINVAL;
    }
    *flags = l->flags;
    return 0;
}

int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) {
    std::lock_guard<std::mutex> g(gpio_mutex);
    Line *l = line_of(port, pin);
    if (l == nullptr) {
        return -EINVAL;
    }
    if (!(l->flags & (GPIO_INPUT | GPIO_OUTPUT))) {
        return 0;  // disconnected: the input buffer is off
    }
    bool floating;
    return pad_level(*l, &floating);
}

int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    int raw = gpio_pin_get_raw(port, pin);
    if (raw < 0) {
        return raw;
    }
    gpio_flags_t flags = 0;
    gpio_pin_get_config(port, pin, &flags);
    return (flags & GPIO_ACTIVE_LOW) ? !raw : raw;
}

namespace {

// Sets the latch to `value`, or toggles it when value < 0.
int set_latch(const struct device *port, gpio_pin_t pin, int value, bool logical) {
    Controller *c;
    Pending p;
    {
        std::lock_guard<std::mutex> g(gpio_mutex);
        Line *l = line_of(port, pin, &c);
        if (l == nullptr) {
            return -EINVAL;
        }
        if (value < 0) {
            l->latch = !l->latch;
        } else {
            int raw = value != 0;
            if (logical && (l->flags & GPIO_ACTIVE_LOW)) {
                raw = !raw;
            }
            l->latch = raw;
        }
        commit(c, pin, &p);
    }
    finish(p);
    return 0;
}

}  // namespace

int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) {
    return set_latch(port, pin, value, false);
}

int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    return set_latch(port, pin, value, true);
}

int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    return set_latch(port, pin, -1, false);
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    Controller *c;
    Pending p;
    {
        std::lock_guard<std::mutex> g(gpio_mutex);
        Line *l = line_of(port, pin, &c);
        if (l == nullptr) {
            return -EINVAL;
        }
        if ((flags & GPIO_INT_ENABLE) && (flags & GPIO_INT_DISABLE)) {
            return -EINVAL;
        }
        l->irq = (flags & GPIO_INT_ENABLE) ? flags : GPIO_INT_DISABLE;
        commit(c, pin, &p, true);
    }
    finish(p);
    return 0;
}

int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    Controller *c = controller_of(port);
    if (c == nullptr || callback == nullptr) {
        return -EINVAL;
    }
    lk_host::cpu_lock();
    bool linked = false;
    for (struct gpio_callback *cb = c->callbacks; cb != nullptr; cb = cb->next) {
        linked = linked || cb == callback;
    }
    if (!linked) {
        callback->next = c->callbacks;
        c->callbacks = callback;
    }
    lk_host::cpu_unlock();
    return 0;
}

int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    Controller *c = controller_of(port);
    if (c == nullptr) {
        return -EINVAL;
    }
    int result = -EINVAL;
    lk_host::cpu_lock();
    for (struct gpio_callback **link = &c->callbacks; *link != nullptr; link = &(*link)->next) {
        if (*link == callback) {
            *link = callback->next;
            callback->next = nullptr;
            result = 0;
            break;
        }
    }
    lk_host::cpu_unlock();
    return result;
}

void lk_gpio_pin_set_owner(const struct device *port, gpio_pin_t pin, const char *owner) {
    Controller *c;
    Pending p;
    {
        std::lock_guard<std::mutex> g(gpio_mutex);
        Line *l = line_of(port, pin, &c);
        if (l == nullptr) {
            return;
        }
        l->owner = owner == nullptr ? "" : owner;
        for (char &ch : l->owner) {
            if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
                ch = '_';  // one word in the state line
            }
        }
        commit(c, pin, &p);
    }
    finish(p);
}

// ---- test controls --------------------------------------------------------------------------------

std::string lk_host_gpio_describe(const struct device *port, gpio_pin_t pin) {
    std::lock_guard<std::mutex> g(gpio_mutex);
    Controller *c;
    if (line_of(port, pin, &c) == nullptr) {
        return std::string();
    }
    return describe(*c, pin);
}

int lk_host_gpio_drive(const struct device *port, gpio_pin_t pin, int level) {
    Controller *c;
    Pending p;
    {
        std::lock_guard<std::mutex> g(gpio_mutex);
        Line *l = line_of(port, pin, &c);
        if (l == nullptr || level < -1 || level > 1) {
            return -EINVAL;
        }
        l->outside = level;
        commit(c, pin, &p);
    }
    finish(p);
    return 0;
}

int lk_host_gpio_level(const struct device *port, gpio_pin_t pin) {
    std::lock_guard<std::mutex> g(gpio_mutex);
    Line *l = line_of(port, pin);
    if (l == nullptr) {
        return -EINVAL;
    }
    bool floating;
    return pad_level(*l, &floating);
}

void lk_host_gpio_reset(void) {
    lk_host::cpu_lock();
    std::lock_guard<std::mutex> g(gpio_mutex);
    for (Controller &c : controllers) {
        c.callbacks = nullptr;
        for (Line &l : c.lines) {
            l = Line();
        }
    }
    lk_host::cpu_unlock();
}

// ---- the outside port ------------------------------------------------------------------------------

namespace {

// "gpio0.5" -> the device and the line.
bool parse_name(const std::string &name, const struct device **port, gpio_pin_t *pin) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size() || name.size() - dot > 3) {
        return false;
    }
    std::string controller = name.substr(0, dot);
    int n = 0;
    for (size_t i = dot + 1; i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        n = n * 10 + (name[i] - '0');
    }
    for (const struct device *d : devices) {
        const Controller *c = static_cast<const Controller *>(d->impl);
        if (controller == c->name && n < c->count) {
            *port = d;
            *pin = (gpio_pin_t)n;
            return true;
        }
    }
    return false;
}

// One request; the answer lines go to `fd`.
void handle_request(int fd, const std::string &request) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < request.size()) {
        while (i < request.size() && (request[i] == ' ' || request[i] == '\t' || request[i] == '\r')) {
            i++;
        }
        size_t start = i;
        while (i < request.size() && request[i] != ' ' && request[i] != '\t' && request[i] != '\r') {
            i++;
        }
        if (i > start) {
            words.push_back(request.substr(start, i - start));
        }
    }
    if (words.empty()) {
        return;
    }
    const struct device *port;
    gpio_pin_t pin;
    if (words[0] == "lines" && words.size() == 1) {
        std::vector<std::string> states;
        {
            std::lock_guard<std::mutex> g(gpio_mutex);
            for (const Controller &c : controllers) {
                for (int n = 0; n < c.count; n++) {
                    states.push_back(describe(c, n));
                }
            }
        }
        for (const std::string &s : states) {
            send_line(fd, s, true);
        }
        send_line(fd, "end", true);
    } else if (words[0] == "get" && words.size() == 2 && parse_name(words[1], &port, &pin)) {
        send_line(fd, lk_host_gpio_describe(port, pin), true);
    } else if (words[0] == "drive" && words.size() == 3 && parse_name(words[1], &port, &pin) &&
               (words[2] == "low" || words[2] == "high" || words[2] == "none")) {
        lk_host_gpio_drive(port, pin, words[2] == "none" ? -1 : words[2] == "high" ? 1 : 0);
        send_line(fd, "ok", true);
    } else if (words[0] == "watch" && words.size() == 1) {
        std::lock_guard<std::mutex> g(watch_mutex);
        send_line(fd, "ok", true);
        watchers.push_back(fd);
    } else {
        send_line(fd, "error bad request: " + request, true);
    }
}

struct Client {
    int fd;
    std::string pending;
};

void serve(int listener) {
    std::vector<Client> clients;
    for (;;) {
        std::vector<struct pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        for (const Client &c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            LOG_ERR("gpio port: poll failed: %s", strerror(errno));
            return;
        }
        for (size_t k = fds.size(); k-- > 1;) {
            if (fds[k].revents == 0) {
                continue;
            }
            Client &c = clients[k - 1];
            char buf[512];
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                {
                    std::lock_guard<std::mutex> g(watch_mutex);
                    for (size_t w = 0; w < watchers.size(); w++) {
                        if (watchers[w] == c.fd) {
                            watchers.erase(watchers.begin() + (long)w);
                            break;
                        }
                    }
                }
                close(c.fd);
                clients.erase(clients.begin() + (long)(k - 1));
                continue;
            }
            c.pending.append(buf, (size_t)n);
            size_t nl;
            while ((nl = c.pending.find('\n')) != std::string::npos) {
                std::string request = c.pending.substr(0, nl);
                c.pending.erase(0, nl + 1);
                handle_request(c.fd, request);
            }
            if (c.pending.size() > 4096) {
                c.pending.clear();  // no request is this long
            }
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd, std::string()});
            }
        }
    }
}

}  // namespace

bool lk_host_gpio_serve(void) {
    static std::mutex serve_mutex;
    static bool serving = false;
    std::lock_guard<std::mutex> g(serve_mutex);
    if (serving) {
        return true;
    }
    std::string path = lk_host_files::board_path("gpio.sock");
    if (path.empty()) {
        return false;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        LOG_WRN("gpio port: %s is too long for a socket path; not serving", path.c_str());
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG_ERR("gpio port: socket: %s", strerror(errno));
        return false;
    }
    unlink(path.c_str());  // a stale socket of an earlier run of this board
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(fd, 4) != 0) {
        LOG_ERR("gpio port: cannot serve %s: %s", path.c_str(), strerror(errno));
        close(fd);
        return false;
    }
    std::thread(serve, fd).detach();
    serving = true;
    return true;
}

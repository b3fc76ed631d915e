// The application's start-up and exit paths, run in-process with contexts the tests build.
// Needs a display: CTest runs it on a private desktop.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app/application.hpp"
#include "app/context.hpp"
#include "app/texts.hpp"
#include "shell/shell.hpp"

namespace {

// A context like the compiled-in one, but opening nothing that answers.
app::AppConfig test_config() {
    app::AppConfig config = app::compiled_config();
    // Only the frontend address changes, so the windows keep their compiled-in labels and titles.
    // The tests below count on these: the label "main" and the title "VANTREL Terminal".
    config.build.frontend_location = "http://127.0.0.1:9/";
    return config;
}

// The program as it starts: the default builder on the configuration's context.
auto build_application(const app::AppConfig& config) {
    // Both parts are moved out of their results, so the caller is left with one result to check,
    // that of the build. The configuration is only read, which lets a test clear or change its
    // windows beforehand.
    return app::Application::build(std::move(*app::Builder::with_defaults()),
                                   std::move(*app::build_context_from(config)));
}

// Sends SIGTERM to this process once `delay` has passed, and remembers that it did.
struct DelayedTerm {
    // Atomic because the timer thread writes it while the test's own thread reads it.
    std::atomic<bool> sent{false};
    std::thread thread;
    explicit DelayedTerm(std::chrono::milliseconds delay) {
        // The thread holds `this`, so the object must stay where it is until the destructor has
        // joined the thread.
        thread = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            // Set before the signal goes out: a loop that ends because of the signal then always
            // finds it true, and false means the loop ended earlier for another reason.
            sent = true;
            ::kill(::getpid(), SIGTERM);
        });
    }
    // Destroying a joinable std::thread terminates the process, so the destructor waits, if need
    // be for the rest of the delay.
    ~DelayedTerm() { thread.join(); }
};

// Runs `step` on the loop's thread and waits for it.
template <typename F>
void on_loop(app::Application& running, F step) {
    std::promise<void> done;
    // Capturing by reference works because the caller stays blocked below until the step has run.
    // For the same reason this must be called from a thread other than the loop's, while the loop
    // runs: on the loop's own thread the wait would hold up the very work it waits for.
    running.shell().post([&] {
        step();
        done.set_value();
    });
    done.get_future().wait();
}

// Gives null when no window has the title, and the last match in GTK's list when several do. It
// reads GTK state, so it belongs inside a step that runs on the loop's thread.
GtkWindow* toplevel_titled(const char* title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
            found = GTK_WINDOW(item->data);
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(all);
    return found;
}

TEST(AppRun, AnEmptyWindowListKeepsRunningUntilAnExitRequest) {
    app::AppConfig config = test_config();
    config.app.windows.clear();
    // Started before run_program, which blocks this thread until the loop ends. The expected zero
    // exit code and `sent` together show that the loop was still running with no window after 1500
    // ms and that the signal ended it.
    DelayedTerm term(std::chrono::milliseconds(1500));
    int code = app::run_program([&] { return app::build_context_from(config); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(term.sent) << "the loop ended on its own";
}

TEST(AppRun, ARecordThatIsNotCreatedOpensNoWindow) {
    app::AppConfig config = test_config();
    config.app.windows[0].create = false;
    auto context = app::build_context_from(config);
    ASSERT_TRUE(context.has_value());
    auto builder = app::Builder::with_defaults();
    ASSERT_TRUE(builder.has_value());
    auto application = app::Application::build(std::move(*builder), std::move(*context));
    ASSERT_TRUE(application.has_value()) << application.error().debug();
    // The first star unwraps the result, the second follows the pointer inside it. `application`
    // has to outlive each thread that uses this reference, which is why the threads are joined
    // before the test returns.
    app::Application& running = **application;

    // Starts at a value the test does not expect, so a probe whose count never arrived cannot pass
    // for "no windows".
    std::atomic<std::size_t> windows{99};
    std::thread probe([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Posted ahead of the exit request, so the count is taken while the loop is still running.
        running.shell().post([&] { windows = running.shell().window_count(); });
        running.shell().request_exit(7);  // the code a request carries is not the exit code
    });
    // run() turns the calling thread into the loop's thread and blocks it, so whatever inspects or
    // ends the loop has to come from a second thread.
    int code = running.run();
    probe.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(windows.load(), 0u);
}

TEST(AppRun, WorkPostedFromOtherThreadsArrivesInOrder) {
    app::AppConfig config = test_config();
    config.app.windows.clear();
    auto application = build_application(config);
    ASSERT_TRUE(application.has_value());
    app::Application& running = **application;

    constexpr int k_threads = 4, k_items = 2000;
    // No lock is needed: the posted items write here on the loop's thread, and the checks read it
    // after run() has returned on that same thread.
    std::vector<std::vector<int>> seen(k_threads);  // touched only on the loop's thread
    std::atomic<bool> off_loop{false};
    // Taken here because this thread calls run() below, and so is the one on which posted work
    // should arrive.
    std::thread::id loop_thread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < k_threads; ++t) {
        // `t` is copied because the loop variable changes while the thread runs. The threads may
        // post before run() has begun, so early items have to be kept until the loop picks them
        // up.
        posters.emplace_back([&, t] {
            for (int i = 0; i < k_items; ++i)
                running.shell().post([&, t, i] {
                    if (std::this_thread::get_id() != loop_thread) off_loop = true;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                });
        });
    }
    std::thread finisher([&] {
        // Joining first guarantees that all 4 × 2000 = 8000 items are posted before the exit
        // request is made.
        for (auto& poster : posters) poster.join();
        running.shell().request_exit();  // queued behind every item posted above
    });
    int code = running.run();
    finisher.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(off_loop);
    for (const auto& list : seen) {
        // The size catches lost items and the sort check catches swapped ones: 0, 1, 3 is in order
        // but too short. Order is checked per posting thread, since the threads may interleave
        // freely.
        ASSERT_EQ(list.size(), static_cast<std::size_t>(k_items));
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
}

TEST(AppRun, ClosingTheOnlyWindowEndsWithZero) {
    auto context = app::build_context_from(test_config());
    ASSERT_TRUE(context.has_value());
    auto application =
        app::Application::build(std::move(*app::Builder::with_defaults()), std::move(*context));
    ASSERT_TRUE(application.has_value());
    app::Application& running = **application;
    std::vector<std::string> labels;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The labels are read on the loop's thread, and on_loop returns after that, so the signal
        // cannot close the window before its label is recorded.
        on_loop(running, [&] { labels = running.shell().window_labels(); });
        ::kill(::getpid(), SIGTERM);  // closes every window the orderly way
    });
    // Capturing starts before the loop and stops after it, so the check for empty output covers
    // the whole run, closing included.
    testing::internal::CaptureStderr();
    int code = running.run();
    std::string err = testing::internal::GetCapturedStderr();
    closer.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(labels, std::vector<std::string>{"main"});
    EXPECT_EQ(running.shell().window_count(), 0u);
    EXPECT_EQ(err, "");
}

TEST(AppRun, AFocusRequestRaisesAWindowBehindAnotherAndLeavesAMinimisedOneAlone) {
    auto application = build_application(test_config());
    ASSERT_TRUE(application.has_value());
    app::Application& running = **application;
    using namespace std::chrono_literals;
    // Each flag starts at the value that fails its expectation, so a step that did not run cannot
    // pass unnoticed.
    bool behind = true, raised = false, still_minimised = false;
    std::thread driver([&] {
        std::this_thread::sleep_for(1500ms);
        on_loop(running, [] {
            GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(other), "another window");
            gtk_window_present(GTK_WINDOW(other));
        });
        // Activation goes through the window system and comes back as events, so the driver sleeps
        // off the loop between steps and leaves the loop free to handle them.
        std::this_thread::sleep_for(1000ms);
        on_loop(running, [&] {
            // Read before the focus request, as the request is meant to change it.
            behind = gtk_window_is_active(toplevel_titled("VANTREL Terminal"));
            running.shell().focus_window("main");
        });
        std::this_thread::sleep_for(1000ms);
        on_loop(running, [&] {
            raised = gtk_window_is_active(toplevel_titled("VANTREL Terminal"));
            gtk_window_iconify(toplevel_titled("VANTREL Terminal"));
        });
        std::this_thread::sleep_for(1000ms);
        on_loop(running, [&] { running.shell().focus_window("main"); });
        // Leaves time for a wrongly restored window to show up as such before its state is read.
        std::this_thread::sleep_for(1000ms);
        on_loop(running, [&] {
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(toplevel_titled("VANTREL Terminal")));
            // The state is a set of flags; masking leaves a nonzero value, hence true, when the
            // iconified bit is set.
            still_minimised = gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED;
            // The test's own window is removed before the signal, leaving the shell's window for
            // the orderly close.
            gtk_widget_destroy(GTK_WIDGET(toplevel_titled("another window")));
        });
        ::kill(::getpid(), SIGTERM);
    });
    int code = running.run();
    driver.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(behind) << "the other window did not come to the front";
    EXPECT_TRUE(raised);
    EXPECT_TRUE(still_minimised);
}

// The web view somewhere inside a window.
WebKitWebView* web_view_in(GtkWidget* widget) {
    // The widget itself is tested first, then its children depth first. The search stops at the
    // first view found; a widget that is neither a view nor a container gives null.
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = web_view_in(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// The engine's pinch gesture, as GDK delivers a two-finger touchpad pinch to the view.
void pinch(WebKitWebView* view, GdkTouchpadGesturePhase phase, double scale) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    event->touchpad_pinch.window = GDK_WINDOW(g_object_ref(window));
    event->touchpad_pinch.send_event = TRUE;
    event->touchpad_pinch.phase = phase;
    event->touchpad_pinch.time = GDK_CURRENT_TIME;
    event->touchpad_pinch.x = 400;
    event->touchpad_pinch.y = 300;
    event->touchpad_pinch.n_fingers = 2;
    // The scale is relative to the start of the gesture, not to the previous event: 1.0, 1.5, 2.0
    // ends at 2, not at 3.
    event->touchpad_pinch.scale = scale;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    // Hands the event straight to GTK's dispatch, so it has to run on the loop's thread.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// What a script gives in the page, as a string, read on the loop and waited for here.
std::string page_value(app::Application& running, WebKitWebView* view, const char* script) {
    std::promise<std::string> result;
    // on_loop waits only until the evaluation has been started. The answer comes in a later turn
    // of the loop, so the wait for it stands outside, on the calling thread. `result` stays alive
    // for the callback because this function does not return before the value is set.
    on_loop(running, [&] {
        webkit_web_view_evaluate_javascript(
            view, script, -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* outcome, gpointer data) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), outcome, &error);
                auto* promise = static_cast<std::promise<std::string>*>(data);
                if (!value) {
                    // A failed script still fulfils the promise, so the caller gets text that
                    // matches no expected value instead of waiting forever.
                    promise->set_value(std::string("error: ") + error->message);
                    g_error_free(error);
                    return;
                }
                gchar* text = jsc_value_to_string(value);
                promise->set_value(text);
                g_free(text);
                g_object_unref(value);
            },
            &result);
    });
    return result.get_future().get();
}

// The page's scale and CSS width as the page sees them.
std::string page_scale(app::Application& running, WebKitWebView* view) {
    // Both numbers come back as one string, such as "[1,1440]", so they can be compared in a
    // single step.
    return page_value(running, view, "JSON.stringify([visualViewport.scale, innerWidth])");
}

// Asks `check` on the loop again and again until it holds, for a minute at most.
bool wait_on_loop(app::Application& running, const std::function<bool()>& check) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        bool holds = false;
        // The check runs on the loop while the pause below is spent on the calling thread, so the
        // loop can make progress between two attempts.
        on_loop(running, [&] { holds = check(); });
        if (holds) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(AppRun, APinchKeepsThePageAtScaleOneWhereABareViewZooms) {
    auto application = build_application(test_config());
    ASSERT_TRUE(application.has_value());
    app::Application& running = **application;
    using namespace std::chrono_literals;
    constexpr const char* page = "<body style='height:3000px'><p>pinch me</p></body>";
    WebKitWebView* ours = nullptr;
    WebKitWebView* bare = nullptr;  // the engine on its own, beside the shell's view
    std::string ours_before, ours_after, bare_after;
    std::thread driver([&] {
        EXPECT_TRUE(wait_on_loop(running, [] {
            GtkWindow* window = toplevel_titled("VANTREL Terminal");
            return window && gtk_widget_get_mapped(GTK_WIDGET(window));
        })) << "the shell's window did not show";
        on_loop(running, [&] {
            ours = web_view_in(GTK_WIDGET(toplevel_titled("VANTREL Terminal")));
            ASSERT_NE(ours, nullptr);
            webkit_web_view_load_html(ours, page, "http://127.0.0.1:9/");
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(window), "bare engine");
            gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
            bare = WEBKIT_WEB_VIEW(webkit_web_view_new());
            gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare));
            webkit_web_view_load_html(bare, page, "http://127.0.0.1:9/");
            gtk_widget_show_all(window);
        });
        // The ASSERT above leaves only its own lambda, so the driver has to notice the missing
        // view itself. It still sends the signal, without which run() would not return.
        if (!ours) {
            ::kill(::getpid(), SIGTERM);
            return;
        }
        // Both pages loaded and shown before the gesture: a load that commits after it would
        // start at scale one again.
        EXPECT_TRUE(wait_on_loop(running, [&] { return gtk_widget_get_mapped(GTK_WIDGET(bare)); }))
            << "the bare engine's window did not show";
        // readyState alone may already be "complete" for whatever the view held before; the `p`
        // element ties the answer to the test's page.
        constexpr const char* loaded =
            "String(!!document.querySelector('p') && document.readyState === 'complete')";
        for (WebKitWebView* view : {ours, bare}) {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (page_value(running, view, loaded) != "true" &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            // Asked once more after the loop, so running out of time is reported as a failure
            // here.
            EXPECT_EQ(page_value(running, view, loaded), "true") << "the page did not load";
        }
        ours_before = page_scale(running, ours);
        // Each step of the gesture on a turn of the loop of its own, as a person's fingers give
        // them: the engine applies the scale between events.
        for (auto [phase, scale] : {std::pair{GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0},
                                    std::pair{GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.5},
                                    std::pair{GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 2.0},
                                    std::pair{GDK_TOUCHPAD_GESTURE_PHASE_END, 2.0}}) {
            // Both views get the same events in the same turn, so a difference in the outcome
            // comes from the views and not from the gesture.
            on_loop(running, [&] {
                pinch(ours, phase, scale);
                pinch(bare, phase, scale);
            });
            // The pause is off the loop, giving the engine time to apply one step before the next
            // arrives.
            std::this_thread::sleep_for(300ms);
        }
        ours_after = page_scale(running, ours);
        bare_after = page_scale(running, bare);
        on_loop(running, [&] {
            // The zoom level is separate from the pinch scale, so it is checked on its own.
            EXPECT_EQ(webkit_web_view_get_zoom_level(ours), 1.0);
            gtk_widget_destroy(GTK_WIDGET(toplevel_titled("bare engine")));
        });
        ::kill(::getpid(), SIGTERM);
    });
    int code = running.run();
    driver.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ours_before, "[1,1440]");
    // The bare view is the control: its window is 800 wide, and at scale 2 the page sees 800 / 2 =
    // 400. Without this result, an unchanged shell page could simply mean that the gesture never
    // arrived.
    EXPECT_EQ(bare_after, "[2,400]") << "the synthesized pinch does not reach the engine";
    EXPECT_EQ(ours_after, "[1,1440]") << "the pinch scaled the shell's page";
}

TEST(AppRun, TwoRecordsWithOneLabelFailSetupWithTheWebviewText) {
    app::AppConfig config = test_config();
    // The copy carries the first record's label, so "main" occurs twice. Setup then fails and
    // run_program returns by itself, which is why no signal is sent.
    config.app.windows.push_back(config.app.windows[0]);
    testing::internal::CaptureStderr();
    int code = app::run_program([&] { return app::build_context_from(config); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_EQ(err, "Failed to setup app: a webview with label `main` already exists\n");
}

TEST(AppRun, AContextFailureEndsWith101AndOpensNoWindow) {
    testing::internal::CaptureStderr();
    // The return type is spelled out because the body returns just the error, from which the full
    // result type cannot be deduced.
    int code = app::run_program(
        []() -> base::Result<app::AppContext> { return base::unexpected("no context today"); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    // The error's own text comes first, then the fixed line, each ending in a newline; the exact
    // match rules out further output.
    EXPECT_EQ(err, "no context today\n" + std::string(app::texts::k_context_failure_line) + "\n");
}

TEST(AppRun, ADataFolderThatCannotBeMadeFailsSetup) {
    // A file where a folder should be: creating the data folder below it must fail (as root too).
    auto base =
        std::filesystem::temp_directory_path() / ("vantrel-data-" + std::to_string(::getpid()));
    // The process id in the name keeps runs in parallel from sharing a folder.
    std::filesystem::create_directories(base);
    std::ofstream(base / "file") << "x";
    ::setenv("XDG_DATA_HOME", (base / "file" / "data").c_str(), 1);
    testing::internal::CaptureStderr();
    int code = app::run_program([] { return app::build_context_from(test_config()); });
    std::string err = testing::internal::GetCapturedStderr();
    // Removed after the run, since the file has to be in the way while setup tries to create the
    // folder.
    std::filesystem::remove_all(base);
    EXPECT_EQ(code, 101);
    EXPECT_TRUE(err.starts_with("Failed to setup app: Not a directory")) << err;
    // Exactly one newline means the failure is reported once, on a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(AppRun, NoDisplayFailsToStart) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    int code = app::run_program([] { return app::build_context_from(test_config()); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    // Only the start is compared, leaving the reason after it open.
    EXPECT_TRUE(err.starts_with("VANTREL Terminal failed to start: ")) << err;
}

}  // namespace

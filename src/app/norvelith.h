// The application object: start-up, the command line, shut-down and the
// reaction to a fatal error. It owns the long-lived global objects.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/timer.h>

#include "app/app_data_ui.h"
#include "registry/hm_resource.h"

class wxLocale;
class start_up_progress;
class wxIdleEvent;
struct command_line_plan_t;
struct config_location_t;

// Milliseconds since the program entry (or since start-up when the
// application object is driven without it).
long startup_elapsed_ms();
void mark_program_entry();

// When the command line (the program's path first) asks for a batch run:
// from now on SIGTERM and SIGINT are caught for it; true then.
bool catch_batch_signals(const std::vector<wxString>& words);

// The process's exit status from the toolkit's: a batch run that caught
// SIGTERM or SIGINT at any moment ends with a failure, and a signal that
// came after the run's log was written adds a line to that log.
int batch_exit_status(int status);

// Runs a report once the main window's first screen is drawn, for the
// test and benchmark hooks of the start.
class first_screen_watch : public wxTimer {
 public:
  explicit first_screen_watch(std::function<void()> report);
  ~first_screen_watch() override;
  first_screen_watch(const first_screen_watch&) = delete;
  first_screen_watch& operator=(const first_screen_watch&) = delete;
  void Notify() override;

 private:
  void report_if_drawn(bool waited_enough);
  std::function<void()> report_;
};

class MainWindow : public wxApp {
 public:
  MainWindow();
  ~MainWindow() override;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;
  void OnFatalException() override;
  wxAppTraits* CreateTraits() override;

  // The folder holding the program, or an empty text when it cannot be found.
  static wxString exec_dir(const wxString& program, const wxString& working_folder);

  // Binds the idle handler while RES_IDLE_EVENT has listeners.
  void update_idle_binding();
  void OnIdle(wxIdleEvent& event);

  // A script run from the command line failed (the process then ends with
  // a non-zero status).
  bool batch_failed() const { return batch_failed_; }
  bool idle_bound() const { return idle_bound_; }

  // Opens what the command line names and runs its batch script.
  void obey_command_line(const command_line_plan_t& plan);

 private:
  // The steps of start-up, in the order OnInit takes them.
  void set_up_locale();
  bool check_operating_system();
  config_location_t open_configuration(const std::vector<wxString>& words);
  void create_resource_table();
  void set_default_file_names(const config_location_t& where, const std::vector<wxString>& words);
  void create_frame_store();
  void reset_data_model();
  void create_main_window(start_up_progress& progress);
  void end_start_up_commits();
  void bind_frame_playback();
  void show_main_window(start_up_progress& progress);
  void offer_news_or_update_check(long days);
  void close_after_start_up_if_asked();

  void save_configuration();

  void run_batch_script(const wxString& script, const wxString& log, bool close_after);
  void show_whats_new();

  pmf_functor<MainWindow>* idle_binding_ = nullptr;
  bool idle_bound_ = false;
  bool batch_failed_ = false;
  bool exited_ = false;
  bool config_saved_ = false;
  wxLocale* locale_ = nullptr;
  wxString config_path_;  // norvelith.ini, written at exit when it changed after the close
  wx_data_io_ui data_ui_;
  main_frame_data_pages data_pages_;
  wx_windowing_progress windowing_progress_;
  std::unique_ptr<data_ui_scope> ui_scope_;
  std::unique_ptr<first_screen_watch> first_screen_watch_;
};

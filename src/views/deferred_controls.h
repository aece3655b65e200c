// A page whose controls are built only when first needed: when it is first
// shown, reached from outside, or about to be refreshed by one of its change
// procedures. Such a page registers its change procedures when it is made
// (so that the first of them to run builds the controls before refreshing
// them) and keeps, then, any value its controls start from that no
// procedure of its refreshes; built late, it shows what it would have shown
// had it been built at once. Building costs start-up time for pages that
// may never be shown.
#pragma once

class deferred_controls {
 public:
  virtual ~deferred_controls() = default;

  // Builds the controls once; nothing for a page built when it was made.
  void ensure_built() {
    if (built_) return;
    built_ = true;
    build_controls();
  }
  bool built() const { return built_; }
  // Shows the page's model in its controls when they exist; a page built
  // later shows the model as it builds them.
  void show_model_if_built() {
    if (built_) show_model();
  }

 protected:
  // Called by a page that defers its controls, in its constructor.
  void defer_build() { built_ = false; }
  virtual void build_controls() {}
  // Puts the page's model into its controls; for pages that keep one.
  virtual void show_model() {}

 private:
  bool built_ = true;
};

// The page, its controls built; null stays null.
template <class Page>
Page* with_controls(Page* page) {
  if (page) page->ensure_built();
  return page;
}

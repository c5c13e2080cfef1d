#pragma once
// A controller that owns one view, made lazily, with the appearance callbacks.

#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

namespace ui {

class ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;
    const char* className() const override { return "UIViewController"; }

    std::shared_ptr<View> view();  // loads the view on first use
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // The chain goes from the controller's view to the controller, then to the view's superview.
    Responder* nextResponder() const override;

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

private:
    std::shared_ptr<View> view_;
};

}  // namespace ui

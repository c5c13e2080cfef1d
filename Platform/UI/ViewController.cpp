#include "Platform/UI/ViewController.h"

#include "Platform/UI/Screen.h"

namespace ui {

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view()
{
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<View>(Screen::main().bounds());
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() { view_ = std::make_shared<View>(Screen::main().bounds()); }

}  // namespace ui

#include "Platform/UI/ViewController.h"

#include "Platform/UI/Screen.h"

namespace ui {

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view()
{
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    if (view_) view_->setOwningResponder({});
    view_ = std::move(view);
    if (view_) view_->setOwningResponder(std::static_pointer_cast<Responder>(shared_from_this()));
}

Responder* ViewController::nextResponder() const
{
    auto parent = view_ ? view_->superview() : nullptr;
    return parent.get();
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

}  // namespace ui

#pragma once
// The application's view and controller classes as the stylesheet engine knows them: each name
// with the class it derives from, so that selectors may name them (and "^" their subclasses)
// before every screen exists. Idempotent; main thread.

void ovRegisterStyleClasses();

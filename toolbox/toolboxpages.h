#ifndef TOOLBOX_TOOLBOXPAGES_H
#define TOOLBOX_TOOLBOXPAGES_H

// The pages of the toolbox window in stack order; the index is the number
// that travels in SgnChangeForm(int).
enum enToolboxPage {
    PAGE_HOME = 0,
    PAGE_ALIGNMENT = 1,
    PAGE_CLEAN = 2,
    PAGE_NET = 3,
    PAGE_WATERMARK = 4,
    PAGE_AUDIT = 5,
    PAGE_NETSECURITY = 6,
    PAGE_IDENTITY = 7,
    PAGE_COUNT = 8,
};

#endif

#ifndef IMAGEDATA_H
#define IMAGEDATA_H

#include <memory>

// An 8-bit page buffer for the skew estimator, with Canny's edge detector.
// Load() refers to a caller's buffer (not owned); BlurToEdges() replaces it by
// an owned edge map: one byte per pixel, 0 for an edge pixel, 255 otherwise.
class ImageData
{
public:
    ImageData() = default;
    virtual ~ImageData();
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // False (nothing changed) without a buffer.
    bool Load(const unsigned char* data, unsigned width, unsigned height, int bytesPerPixel);
    void Cleanup();
    // Mode 0: Canny on the whole image. True when the edge map exists (made
    // now or before); false without data, for other modes and pixel sizes,
    // and when a working buffer cannot be allocated.
    bool BlurToEdges(int mode);

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    const unsigned char* Data() const { return m_data; }
    bool HasEdges() const { return m_edges != nullptr; }

    // Working arrays of a page's size.
    struct PageFree {
        void operator()(void* p) const;
    };
    template <class T>
    using PageArray = std::unique_ptr<T[], PageFree>;

private:
    unsigned m_width = 0;
    unsigned m_height = 0;
    const unsigned char* m_data = nullptr;
    PageArray<unsigned char> m_owned;
    const unsigned char* m_edges = nullptr;
    int m_bytesPerPixel = 0;
};

// Canny's steps on row-major buffers of rows x cols.
// Marks 128 (possible edge) or 255 for rows 1..rows-3 and columns 1..cols-3;
// every other pixel of result is 0.
void non_max_supp(const short* mag, const short* gradx, const short* grady, int rows, int cols,
                  unsigned char* result);
// Edge map (0 edge, 255 none) from the suppressed map and the magnitudes;
// nms and edge may be the same buffer.
void apply_hysteresis(const short* mag, const unsigned char* nms, int rows, int cols, float tlow, float thigh,
                      unsigned char* edge);
// Follows one path of possible edges (128) stronger than low from pixel.
void follow_edges(unsigned char* pixel, const short* magnitude, short low, int cols);

#endif // IMAGEDATA_H

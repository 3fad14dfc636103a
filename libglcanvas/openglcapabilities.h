#ifndef QV_OPENGLCAPABILITIES_H
#define QV_OPENGLCAPABILITIES_H

namespace qv {

// What the OpenGL driver of the current context can do. Every operation needs a
// current context; GUI thread only.
class OpenGLCapabilities
{
public:
    enum TexturingCapability
    {
        PowerOfTwoTexturing = 0,   // 2-D textures with power-of-two sides only
        RectangleTexturing = 1,    // rectangle textures, texel coordinates
        NonPowerOfTwoTexturing = 2 // 2-D textures of any size
    };

    // 0 when no error is pending; otherwise throws qv::BaseException "OPENGL" listing
    // the pending errors.
    static int checkError();
    static const char* extensions();
    static const char* renderer();
    static const char* vendor();
    static const char* version();
    static TexturingCapability texturing();
    // The largest texture edge to use; the driver's own value goes to the argument.
    static int maxTextureSize(int* driverMaxTextureSize = nullptr);

    // The decisions above on given strings, without a context.
    static TexturingCapability texturingFor(const char* extensions);
    static int limitMaxTextureSize(int driverValue, const char* vendor);
};

} // namespace qv

#endif

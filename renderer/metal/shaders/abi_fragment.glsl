// Part of every fragment function (ABI.md).

layout(location = 0) out vec4 kvt_color;

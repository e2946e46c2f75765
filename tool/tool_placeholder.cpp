// The job tool's library; its jobs are added file by file.
namespace tool {}

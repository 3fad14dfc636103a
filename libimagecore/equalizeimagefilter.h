#ifndef QV_EQUALIZEIMAGEFILTER_H
#define QV_EQUALIZEIMAGEFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <vnl/vnl_matrix.h>

#include <boost/tuple/tuple.hpp>

#include <vector>

namespace qv {

// Flattens the slow brightness variation of a bundle image: output = input / smoothed
// working image x m_EqualizingFactor. The bundle is the set of pixels > 0. Inside a band of
// width m_Off along its border, each pixel holds the mean of the band pixels sharing its
// nearest inner pixel; outside the bundle, each pixel holds the band value of its nearest
// bundle pixel, so the dark background does not drag the smoothed level down at the rim.
// The smoothing is a recursive Gaussian of m_Sigma (physical units) along x then y.
//
// An input with no positive pixel comes out unchanged. When the erosion by m_Off removes
// the whole bundle, the run fails with qv::ProcessingException, code "EQUALIZE". A smoothed
// value of 0 gives an infinite or NaN output pixel. Instance: float in, float out.
template <class TInputImage, class TOutputImage>
class EqualizeImageFilter : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(EqualizeImageFilter);

    using Self = EqualizeImageFilter;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    // (row, column)
    using PairType = boost::tuples::tuple<int, int>;

    itkNewMacro(Self);
    itkTypeMacro(EqualizeImageFilter, ImageToImageFilter);

    itkSetMacro(Sigma, float);
    itkGetMacro(Sigma, float);
    itkSetMacro(Off, int);
    itkGetMacro(Off, int);
    itkSetMacro(EqualizingFactor, float);
    itkGetMacro(EqualizingFactor, float);

    // Exact nearest feature (mask byte == 1) by squared Euclidean distance, as the linear
    // index W * row + column, for every pixel of a W x H row-major mask; linear time. Ties:
    // the feature at or above the pixel's row wins, then the smaller column. Entries stay
    // unwritten when the mask has no feature.
    static void Bwdist(const unsigned char* mask, int W, int H, int* nearest);
    // Row operations of Bwdist. last[x] is the last feature row met in column x, or -1.
    static void UpdateCandidates(PairType* candidates, int& candidateCount, int* last, int row,
                                 const unsigned char* mask, int W);
    static void ComputeEll(PairType* ell, int& ellCount, const PairType* candidates, int candidateCount, int row);
    // True when v (between u and w by column) is nowhere strictly nearest on the row.
    static bool RemoveCandidate(const PairType& u, const PairType& v, const PairType& w, int row);
    // squaredDistances: the W current squared distances of the row, lowered where the envelope
    // is strictly nearer (nearest is updated there).
    static void AssignDistances(double* squaredDistances, int W, int row, const PairType* ell, int ellCount,
                                int* nearest);
    // Dense (max row + 1) x (max column + 1) matrix of the values summed at their pairs.
    static vnl_matrix<float> FullSparse(const std::vector<PairType>& pairs, const std::vector<float>& values);

protected:
    EqualizeImageFilter();
    ~EqualizeImageFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    float m_Sigma = 0.0f;
    int m_Off = 0;
    float m_EqualizingFactor = 1.0f;
};

extern template class EqualizeImageFilter<itk::Image<float, 2>, itk::Image<float, 2>>;

} // namespace qv

#endif

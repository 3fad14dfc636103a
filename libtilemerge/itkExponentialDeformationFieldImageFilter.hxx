#ifndef LIBTILEMERGE_ITKEXPONENTIALDEFORMATIONFIELDIMAGEFILTER_HXX
#define LIBTILEMERGE_ITKEXPONENTIALDEFORMATIONFIELDIMAGEFILTER_HXX

#include <libtilemerge/itkExponentialDeformationFieldImageFilter.h>

#include <itkImageRegionConstIterator.h>
#include <itkProgressReporter.h>

#include <algorithm>
#include <cmath>

namespace itk {

template <class TInputImage, class TOutputImage>
ExponentialDeformationFieldImageFilter<TInputImage, TOutputImage>::ExponentialDeformationFieldImageFilter()
    : m_AutomaticNumberOfIterations(true), m_MaximumNumberOfIterations(20), m_Divider(DivideByConstantType::New()),
      m_Caster(CasterType::New()), m_Warper(VectorWarperType::New()), m_Adder(AdderType::New())
{
    this->SetNumberOfRequiredInputs(1);
    m_Warper->SetInterpolator(FieldInterpolatorType::New());
    m_Adder->InPlaceOn();
}

template <class TInputImage, class TOutputImage>
void ExponentialDeformationFieldImageFilter<TInputImage, TOutputImage>::GenerateData()
{
    itkDebugMacro(<< "Actually executing");
    typename InputImageType::ConstPointer input = this->GetInput();
    OutputImageType* output = this->GetOutput();

    unsigned int count = m_MaximumNumberOfIterations;
    if (m_AutomaticNumberOfIterations) {
        double smallestSpacing = input->GetSpacing()[0];
        for (unsigned int i = 1; i < ImageDimension; ++i)
            if (input->GetSpacing()[i] < smallestSpacing)
                smallestSpacing = input->GetSpacing()[i];
        double largest = 0.0;
        for (ImageRegionConstIterator<InputImageType> it(input, output->GetRequestedRegion()); !it.IsAtEnd(); ++it) {
            double squared = 0.0;
            for (unsigned int i = 0; i < ImageDimension; ++i)
                squared += double(it.Get()[i]) * double(it.Get()[i]);
            largest = std::max(largest, squared);
        }
        // Divided by the smallest spacing itself, not its square: the product's documented rule.
        const double x = 2.0 + 0.5 * std::log(largest / smallestSpacing) / std::log(2.0);
        if (std::isnan(x) || x < 0.0)
            count = 0;
        else {
            const double truncated = std::trunc(x + 1.0);
            count = truncated < double(m_MaximumNumberOfIterations) ? static_cast<unsigned int>(truncated)
                                                                    : m_MaximumNumberOfIterations;
        }
    }

    ProgressReporter progress(this, 0, count + 1, count + 1);
    if (count == 0) {
        m_Caster->SetInput(input);
        m_Caster->GraftOutput(output);
        m_Caster->Update();
        this->GraftOutput(m_Caster->GetOutput());
        this->GetOutput()->Modified();
        progress.CompletedPixel();
        return;
    }

    m_Divider->SetInput(input);
    m_Divider->GraftOutput(this->GetOutput());
    // ldexp: 1 << count is undefined from 31 squarings on.
    m_Divider->SetConstant(std::ldexp(1.0, int(std::min(count, 2000u))));
    m_Divider->Update();
    this->GraftOutput(m_Divider->GetOutput());
    this->GetOutput()->Modified();
    progress.CompletedPixel();

    m_Warper->SetOutputSpacing(input->GetSpacing());
    m_Warper->SetOutputOrigin(input->GetOrigin());
    m_Warper->SetOutputDirection(input->GetDirection());
    typename OutputImageType::Pointer warped;
    for (unsigned int k = 0; k < count; ++k) {
        m_Warper->SetInput(this->GetOutput());
        m_Warper->SetDisplacementField(this->GetOutput());
        m_Warper->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
        m_Warper->Update();
        warped = m_Warper->GetOutput();
        warped->DisconnectPipeline();

        m_Adder->SetInput1(this->GetOutput());
        m_Adder->SetInput2(warped);
        m_Adder->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
        m_Adder->Update();
        this->GraftOutput(m_Adder->GetOutput());
        this->GetOutput()->Modified();
        progress.CompletedPixel();
    }
}

template <class TInputImage, class TOutputImage>
void ExponentialDeformationFieldImageFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "AutomaticNumberOfIterations: " << (m_AutomaticNumberOfIterations ? 1 : 0) << std::endl;
    os << indent << "MaximumNumberOfIterations:   " << m_MaximumNumberOfIterations << std::endl;
}

} // namespace itk

#endif
